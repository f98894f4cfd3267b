/*
 * Edits the filters that make exceptions to printing all messages or none. Each of the two choices
 * has its own list; OnSetActive copies both from the record into working_, and the list widget
 * shows the one that belongs to the checked radio button. Add opens the editor, Save turns its
 * fields into one tab-separated line, and Save and Remove copy the widget back to working_ at
 * once, so switching the radio buttons loses no saved edit. OnKillActive writes just the chosen
 * list to the record, sums it up for the user and refuses an empty list when nothing would be
 * printed.
 */
#include "app/settings/qt/printing_page.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTextOption>
#include <QVBoxLayout>

#include <string>

#include "app/settings/qt/sheet_pages.h"

namespace {

const char* const kIncompleteText =
    "Please select one entry from each of the drop down lists, and type in the text to look for. Text of all "
    "spaces is not acceptable for a filter.";
const char* const kAllPrintedText =
    "ALL messages received by this email account will be processed by Vellumo and printed.";
const char* const kNothingPrintedText =
    "You have chosen to print NO messages. Vellumo will not be able to process any messages.\n\nEither enter a "
    "filter or switch to Print All Messages Except.";

// The filters are matched folding A to Z only, so the page changes the
// case of those letters alone: what it shows and stores is what matches.
QString AsciiLowerText(QString text) {
    // Works on the function's own copy. 'A' is 65 and becomes 97, which is 'a', while letters
    // outside ASCII stay as they are: "ÉTÉ" gives "ÉtÉ".
    for (QChar& c : text)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return text;
}

// Serves the summary line only; the stored filter does not pass through here.
QString AsciiUpperText(QString text) {
    for (QChar& c : text)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    return text;
}

// A filter line; the list keeps them in alphabetical order, letter case
// aside.
class FilterItem : public QListWidgetItem {
public:
    // Takes no list as parent, because addItem is what inserts the item at its sorted place.
    explicit FilterItem(const QString& text) : QListWidgetItem(text) {}
    // Called by the list widget when it sorts. The whole line is compared, tabs included, so
    // "from:" lines come before "subject:" lines, and within those "includes" comes before "is"
    // and "starts with".
    bool operator<(const QListWidgetItem& other) const override {
        return QString::compare(text(), other.text(), Qt::CaseInsensitive) < 0;
    }
};

// Draws a filter's three tab-separated parts in columns: tab stops at 50
// and 100 dialog units of the list's font.
class FilterColumns : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Taken before the option's text is emptied, as the style would otherwise draw the line
        // once itself and the columns would be painted over it.
        const QString text = opt.text;
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        // The row's background, selection and focus, without its text.
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        // The style decides where an item's text goes. One pixel more than its focus margin is cut
        // off on both sides, so the text keeps clear of the focus frame.
        QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        area.adjust(margin, 0, -margin, 0);
        const bool selected = (opt.state & QStyle::State_Selected) != 0;
        const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        // The same painter goes on to other rows, so the clip, font and pen set here must be
        // undone by the restore below.
        painter->save();
        painter->setClipRect(area);
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRectF(area), text, Layout(opt.fontMetrics));
        painter->restore();
    }

    // Works out how wide the drawn columns are, since the base class knows nothing of these tab
    // stops. Its height is kept.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QFontMetrics& metrics = option.fontMetrics;
        const QStringList parts = index.data(Qt::DisplayRole).toString().split(QLatin1Char('\t'));
        const QList<qreal> stops = Stops(metrics);
        // Each part starts at its tab stop, or right after a part that runs
        // past it.
        qreal width = 0;
        // With stops at 100 and 200 and parts 50, 50 and 49 wide, the width runs 50, then 100 + 50
        // = 150, then 200 + 49 = 249. If the second part were 120 wide it would end at 220, past
        // its stop, and the third would start there. A line with more than three parts has no stop
        // for the rest, which are simply added on.
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0 && i - 1 < stops.size())
                width = qMax(width, stops[i - 1]);
            width += metrics.horizontalAdvance(parts[i]);
        }
        size.setWidth(static_cast<int>(width) + 2 * metrics.averageCharWidth());
        return size;
    }

private:
    // A horizontal dialog unit is a quarter of the average character width. At a width of 8 the
    // unit is 2 and the stops are 100 and 200. Both paint and sizeHint depend on this function, so
    // the measured and drawn columns agree.
    static QList<qreal> Stops(const QFontMetrics& metrics) {
        const qreal unit = metrics.averageCharWidth() / 4.0;
        return {50 * unit, 100 * unit};
    }

    // Wrapping is off because a filter is one row; text too long for the area is cut by the clip
    // in paint. The tab positions count from the left edge of that area.
    static QTextOption Layout(const QFontMetrics& metrics) {
        QTextOption layout(Qt::AlignLeft | Qt::AlignVCenter);
        layout.setWrapMode(QTextOption::NoWrap);
        QList<QTextOption::Tab> tabs;
        for (qreal stop : Stops(metrics))
            tabs.append(QTextOption::Tab(stop, QTextOption::LeftTab));
        layout.setTabs(tabs);
        return layout;
    }
};

}  // namespace

PrintingPage::PrintingPage(SheetContext& context) : SheetPage(context, QStringLiteral("Printing")) {
    SetDialogUnits(277, 157);
    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel(QStringLiteral("What do you want to print?"), this);
    QFont bold = question->font();
    bold.setBold(true);
    question->setFont(bold);
    question->setWordWrap(true);
    layout->addWidget(question);

    auto* radios = new QHBoxLayout;
    printAll_ = new QRadioButton(QStringLiteral("Print all messages except:"), this);
    printAll_->setObjectName(QStringLiteral("printAll"));
    printOnly_ = new QRadioButton(QStringLiteral("Print only these messages:"), this);
    printOnly_->setObjectName(QStringLiteral("printOnly"));
    radios->addWidget(printAll_);
    radios->addWidget(printOnly_);
    radios->addStretch();
    layout->addLayout(radios);

    auto* listRow = new QHBoxLayout;
    filters_ = new QListWidget(this);
    filters_->setObjectName(QStringLiteral("filters"));
    filters_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Puts each added line at its alphabetical place, so an item's row is not the order of entry.
    // Lines() reads the rows in this order, and so the record receives them sorted.
    filters_->setSortingEnabled(true);
    // The list does not take ownership of a delegate; making the list its parent is what deletes
    // it in time.
    filters_->setItemDelegate(new FilterColumns(filters_));
    listRow->addWidget(filters_, 1);
    auto* buttons = new QVBoxLayout;
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setObjectName(QStringLiteral("add"));
    remove_ = new QPushButton(QStringLiteral("Remove"), this);
    remove_->setObjectName(QStringLiteral("remove"));
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch();
    listRow->addLayout(buttons);
    layout->addLayout(listRow, 1);

    editor_ = new QWidget(this);
    editor_->setObjectName(QStringLiteral("editor"));
    auto* editor = new QVBoxLayout(editor_);
    editor->setContentsMargins(0, 0, 0, 0);
    auto* help = new QLabel(
        QStringLiteral("Create a new filter by selecting from the lists below. When done click Save."), editor_);
    help->setWordWrap(true);
    editor->addWidget(help);
    summary_ = new QLineEdit(editor_);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setReadOnly(true);
    // Shows a result and takes no input, so the Tab key passes over it.
    summary_->setFocusPolicy(Qt::NoFocus);
    editor->addWidget(summary_);
    auto* words = new QHBoxLayout;
    selector_ = new QComboBox(editor_);
    selector_->setObjectName(QStringLiteral("selector"));
    selector_->addItems({QStringLiteral("subject:"), QStringLiteral("from:")});
    comparison_ = new QComboBox(editor_);
    comparison_->setObjectName(QStringLiteral("comparison"));
    comparison_->addItems({QStringLiteral("includes"), QStringLiteral("starts with"), QStringLiteral("is")});
    words->addWidget(selector_);
    words->addWidget(comparison_);
    words->addStretch();
    editor->addLayout(words);
    // The text looked for gets a line of its own: it is the long part.
    auto* textRow = new QHBoxLayout;
    text_ = new QLineEdit(editor_);
    text_->setObjectName(QStringLiteral("text"));
    save_ = new QPushButton(QStringLiteral("Save"), editor_);
    save_->setObjectName(QStringLiteral("save"));
    textRow->addWidget(text_, 1);
    textRow->addWidget(save_);
    editor->addLayout(textRow);
    layout->addWidget(editor_);
    editor_->hide();
    selector_->setCurrentIndex(0);
    comparison_->setCurrentIndex(0);
    // Needs selector_, comparison_ and text_ to exist, so it comes after all three. The signals
    // are connected only below, so the first summary has to be made by hand.
    RebuildSummary();

    connect(printAll_, &QRadioButton::clicked, this, &PrintingPage::ShowWorkingList);
    connect(printOnly_, &QRadioButton::clicked, this, &PrintingPage::ShowWorkingList);
    connect(filters_, &QListWidget::itemSelectionChanged, this, [this] {
        // Acts only when a line is selected. Selecting one also enables Add again, even while the
        // editor is open.
        if (!filters_->selectedItems().isEmpty()) {
            remove_->setEnabled(true);
            add_->setEnabled(true);
        }
    });
    connect(add_, &QPushButton::clicked, this, &PrintingPage::Add);
    connect(remove_, &QPushButton::clicked, this, &PrintingPage::Remove);
    connect(save_, &QPushButton::clicked, this, &PrintingPage::Save);
    connect(selector_, &QComboBox::currentIndexChanged, this, &PrintingPage::RebuildSummary);
    connect(comparison_, &QComboBox::currentIndexChanged, this, &PrintingPage::RebuildSummary);
    connect(text_, &QLineEdit::textChanged, this, [this](const QString& text) {
        RebuildSummary();
        // Only turns Save on. Text that is erased again leaves the button enabled, which is why
        // Save checks for blank text itself.
        if (!text.isEmpty())
            save_->setEnabled(true);
    });
}

// The lists are named after the default they belong to, not after what their filters do: PrintList
// holds the exceptions to printing everything, DontPrintList the exceptions to printing nothing.
// The value also indexes working_.
int PrintingPage::ChosenList() const { return printAll_->isChecked() ? PrintList : DontPrintList; }

void PrintingPage::OnSetActive() {
    filters_->clear();
    (Record().GetDefaultFilterPrint() != 0 ? printAll_ : printOnly_)->setChecked(true);
    add_->setEnabled(true);
    remove_->setEnabled(false);
    editor_->hide();
    text_->clear();
    for (int list : {DontPrintList, PrintList}) {
        // Both lists are loaded, not just the shown one, so the user can switch between them
        // without another read from the record.
        working_[list].clear();
        for (int i = 0; i < Record().GetFilterCount(list); ++i)
            working_[list].append(QString::fromStdString(Record().GetFilter(list, i)->Text));
    }
    changed_ = false;
    // Comes last, as it needs the radio button checked and working_ filled.
    ShowWorkingList();
}

// Runs after the radio button has changed, so ChosenList already names the new list. The widget
// can be cleared because Save and Remove have stored their edits. An open editor is left as it is,
// and its text goes to whichever list is chosen when it is saved.
void PrintingPage::ShowWorkingList() {
    filters_->clear();
    for (const QString& line : working_[ChosenList()])
        AddLine(line);
}

// Must run while the widget still shows the chosen list; after a switch of the radio buttons it
// would store the lines under the wrong one.
void PrintingPage::KeepWorkingList() { working_[ChosenList()] = Lines(); }

QStringList PrintingPage::Lines() const {
    QStringList lines;
    for (int i = 0; i < filters_->count(); ++i)
        lines.append(filters_->item(i)->text());
    return lines;
}

void PrintingPage::AddLine(const QString& text) { filters_->addItem(new FilterItem(text)); }

// Joins the three parts with tabs, for example "subject:", "includes" and "invoice". The delegate
// splits on the same tabs, so the separator must match there.
QString PrintingPage::Composed(const QString& text) const {
    const QString line = selector_->currentText() + QLatin1Char('\t') + comparison_->currentText() +
                         QLatin1Char('\t') + text;
    return QString::fromStdString(FieldText(line));
}

// Clearing the text first leaves Save disabled until something is typed. The two drop-down lists
// keep their last choice, which helps when similar filters are entered in a row.
void PrintingPage::Add() {
    text_->clear();
    editor_->show();
    save_->setEnabled(false);
    add_->setEnabled(false);
    changed_ = true;
}

void PrintingPage::Remove() {
    const QList<QListWidgetItem*> selected = filters_->selectedItems();
    // Deleting an item also takes it out of its list widget, so no separate removal is needed.
    if (!selected.isEmpty())
        delete selected.front();
    // Keeps a neighbouring line from being left selected, where a second click on Remove would
    // delete it.
    filters_->clearSelection();
    KeepWorkingList();
    changed_ = true;
}

void PrintingPage::Save() {
    const QString text = QString::fromStdString(FieldText(text_->text()));
    // Trimming is only for the test; the filter keeps the spaces that text holds. On blank text
    // the editor stays open, so the user can go on typing.
    if (text.trimmed().isEmpty()) {
        Prompts().Tell(QStringLiteral("Filter Incomplete"), QString::fromUtf8(kIncompleteText),
                       SheetPrompts::Icon::kExclamation);
        return;
    }
    AddLine(Composed(AsciiLowerText(text)));
    editor_->hide();
    remove_->setEnabled(false);
    add_->setEnabled(true);
    // Needed beyond tidiness: OnKillActive takes text left in this field as an unsaved filter and
    // would add the same one again.
    text_->clear();
    KeepWorkingList();
}

// Puts the editor's fields into words. With "subject:", "includes" and the text "invoice" it reads
// " when the subject: line includes INVOICE". With no text yet, it ends after the comparison.
void PrintingPage::RebuildSummary() {
    QString summary;
    if (selector_->currentIndex() >= 0) {
        summary = QStringLiteral(" when the ") + selector_->currentText() + QStringLiteral(" line ");
        if (comparison_->currentIndex() >= 0)
            summary += comparison_->currentText() + QLatin1Char(' ');
        if (!text_->text().isEmpty())
            summary += AsciiUpperText(text_->text());
    }
    summary_->setText(summary);
    // Setting the text moves the cursor to its end, which would scroll a long summary out of view
    // at the start.
    summary_->setCursorPosition(0);
}

bool PrintingPage::OnKillActive() {
    // A filter typed but never saved still counts, as typed.
    if (!text_->text().isEmpty()) {
        AddLine(Composed(text_->text()));
        // If the page refuses to close, the next attempt would otherwise add the line a second
        // time.
        text_->clear();
        editor_->hide();
        add_->setEnabled(true);
        KeepWorkingList();
    }
    const int choice = printAll_->isChecked() ? 1 : 0;
    // Both sides are brought to 0 or 1 first, as the record may hold any nonzero value for yes. A
    // changed radio button alone is enough to bring up the summary.
    if (choice != (Record().GetDefaultFilterPrint() != 0 ? 1 : 0))
        changed_ = true;
    Record().SetDefaultFilterPrint(choice);
    // Only the chosen list is replaced; the other keeps what it held.
    const int list = choice != 0 ? PrintList : DontPrintList;
    const QStringList lines = Lines();
    // SetFilter writes by index from 0, so without clearing first a list that shrank from five
    // filters to three would keep the last two old ones.
    Record().ClearFilters(list);
    for (int i = 0; i < lines.size(); ++i)
        Record().SetFilter(list, i, lines[i].toStdString().c_str());

    QString summary = choice != 0 ? QStringLiteral("ALL messages will be printed except messages with:\n\n")
                                  : QStringLiteral("NO messages will be printed except messages with:\n\n");
    // Each line is a copy, as replace changes the string in place and the tabs are to vanish from
    // the message only.
    for (QString line : lines)
        summary += line.replace(QLatin1Char('\t'), QLatin1Char(' ')) + QLatin1Char('\n');
    // The wizard shows the summary even when nothing was changed; the options sheet shows it only
    // after a change.
    if (changed_ || context_.Wizard()) {
        if (!lines.isEmpty())
            Prompts().Tell(QStringLiteral("Filter Summary"), summary, SheetPrompts::Icon::kInformation);
        else if (choice != 0)
            Prompts().Tell(QStringLiteral("Filter Summary"), QString::fromUtf8(kAllPrintedText),
                           SheetPrompts::Icon::kInformation);
    }
    // Printing nothing without exceptions would leave no message to print, so the page stays. The
    // opposite case, printing all without exceptions, is valid.
    if (lines.isEmpty() && choice == 0) {
        Prompts().Tell(QStringLiteral("Invalid Filters"), QString::fromUtf8(kNothingPrintedText),
                       SheetPrompts::Icon::kExclamation);
        return false;
    }
    return true;
}

SheetPage* MakePrintingPage(SheetContext& context) { return new PrintingPage(context); }
