/*
 * Chooses between the user's default printer and one named queue. OnSetActive asks the services
 * for the default, sets the radio buttons from the record and then fills the icon list. From there
 * the two radio buttons and the list's selection decide what the two read-only name lines show.
 * OnKillActive takes the specific printer from its name line, not from the list, so whatever
 * changes the choice must also keep that line up to date.
 */
#include "app/settings/qt/printer_page.h"

#include "app/tray/tray_ids.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "app/settings/qt/sheet_pages.h"
#include "app/tray/qt/tray_pictures.h"
#include "platform/text/text.h"

namespace {

QLineEdit* NameLine(const char* name, QWidget* parent) {
    auto* line = new QLineEdit(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setReadOnly(true);
    return line;
}

// Lines up a name line under the text of its radio button.
QHBoxLayout* Indented(QWidget* widget) {
    // The row has no parent yet; the addLayout call that receives it takes it over.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(24, 0, 0, 0);
    row->addWidget(widget);
    return row;
}

}  // namespace

PrinterPage::PrinterPage(SheetContext& context) : SheetPage(context, QStringLiteral("Select Printer")) {
    SetDialogUnits(235, 156);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Select the printer to use for printing your messages"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    useDefault_ = new QRadioButton(QStringLiteral("Use the default printer"), this);
    useDefault_->setObjectName(QStringLiteral("useDefault"));
    defaultName_ = NameLine("defaultName", this);
    useSpecific_ = new QRadioButton(QStringLiteral("Use a specific printer"), this);
    useSpecific_->setObjectName(QStringLiteral("useSpecific"));
    printerName_ = NameLine("printerName", this);
    layout->addWidget(useDefault_);
    layout->addLayout(Indented(defaultName_));
    layout->addWidget(useSpecific_);
    layout->addLayout(Indented(printerName_));

    printers_ = new QListWidget(this);
    printers_->setObjectName(QStringLiteral("printers"));
    printers_->setViewMode(QListView::IconMode);
    printers_->setIconSize(QSize(32, 32));
    printers_->setMovement(QListView::Static);
    printers_->setResizeMode(QListView::Adjust);
    printers_->setSelectionMode(QAbstractItemView::SingleSelection);
    printers_->setWordWrap(true);
    printers_->setSpacing(4);
    // Wide enough for a queue name under its icon, on two lines at most.
    const QFontMetrics metrics(font());
    // With an average character width of 7 and a line height of 16, a cell is 126 wide and 32 + 48
    // = 80 high.
    printers_->setGridSize(QSize(18 * metrics.averageCharWidth(), 32 + 3 * metrics.height()));
    layout->addWidget(printers_, 1);
    // Holds the controls at the top while the list is hidden.
    layout->addStretch();

    // A radio button sends clicked for the user's action but not for setChecked, which is why
    // OnSetActive calls ChooseDefault or ChooseSpecific itself.
    connect(useDefault_, &QRadioButton::clicked, this, &PrinterPage::ChooseDefault);
    connect(useSpecific_, &QRadioButton::clicked, this, &PrinterPage::ChooseSpecific);
    connect(printers_, &QListWidget::itemSelectionChanged, this, &PrinterPage::ShowSelectedPrinter);
}

// The two properties are independent, so there are four pictures. A network queue that is not the
// default gets kNetworkPrinter.
uint32_t PrinterPage::IconId(bool network, bool isDefault) {
    if (network)
        return isDefault ? icon_id::kNetworkDefaultPrinter : icon_id::kNetworkPrinter;
    return isDefault ? icon_id::kLocalDefaultPrinter : icon_id::kLocalPrinter;
}

void PrinterPage::OnSetActive() {
    printers_->clear();
    std::string name;
    // A default counts only if the service is set, reports success with a nonzero result and gives
    // a name. The order matters, as calling an unset service would fail.
    const bool hasDefault = context_.services.defaultPrinter && context_.services.defaultPrinter(name) != 0 &&
                            !name.empty();
    // Must be set before ChooseDefault and FillList run, since both read it.
    default_ = hasDefault ? QString::fromStdString(name) : QString();
    useDefault_->setEnabled(hasDefault);
    // Without a default printer its radio button is disabled, so the stored flag is cleared too;
    // otherwise the branch below would check a button the user cannot choose.
    if (!hasDefault)
        Record().SetUseDefaultPrinter(0);
    if (Record().GetUseDefaultPrinter() != 0) {
        useDefault_->setChecked(true);
        ChooseDefault();
    } else {
        useSpecific_->setChecked(true);
        ChooseSpecific();
    }
    FillList();
}

void PrinterPage::FillList() {
    std::vector<PrinterChoice> queues;
    // A failed query may have left entries behind, so it is treated as an empty list.
    if (!context_.services.printers || context_.services.printers(queues) == 0)
        queues.clear();
    const std::string& stored = Record().GetPrinter();
    const std::string defaultName = default_.toStdString();
    QListWidgetItem* chosen = nullptr;
    {
        // Selecting the stored queue below would otherwise run ShowSelectedPrinter, which would
        // fill the specific name line even while the default printer is chosen. Only the list's
        // own signals are held back, and only to the end of this block.
        const QSignalBlocker quiet(printers_);
        for (const PrinterChoice& queue : queues) {
            const bool isDefault = !defaultName.empty() && EqualsNoCase(queue.name, defaultName);
            const uint32_t id = IconId(queue.network, isDefault);
            auto* item = new QListWidgetItem(IconPicture(id), QString::fromStdString(queue.name), printers_);
            // An icon cannot tell which picture it was made from, so the item carries the id as
            // well.
            item->setData(kIconIdRole, id);
            item->setToolTip(item->text());
            // Letter case is ignored, and the first match wins if two queue names differ only in
            // case.
            if (chosen == nullptr && !stored.empty() && EqualsNoCase(queue.name, stored))
                chosen = item;
        }
        if (chosen != nullptr) {
            printers_->setCurrentItem(chosen);
            printers_->scrollToItem(chosen);
        }
    }
    // The chosen line follows the list once there is one: a queue that is
    // gone leaves it empty, to be chosen anew.
    if (useSpecific_->isChecked() && printers_->count() > 0)
        ShowSelectedPrinter();
}

// Runs on each change of selection and once from FillList. Without a selection it empties the
// line, and OnKillActive then refuses to leave.
void PrinterPage::ShowSelectedPrinter() {
    const QList<QListWidgetItem*> selected = printers_->selectedItems();
    printerName_->setText(selected.isEmpty() ? QString() : selected.front()->text());
}

void PrinterPage::ChooseDefault() {
    printerName_->clear();
    printers_->hide();
    defaultName_->setText(default_);
}

void PrinterPage::ChooseSpecific() {
    // Comes from the record and not from the list, so the stored name still shows when no printers
    // could be listed. FillList leaves it in place in that case.
    printerName_->setText(QString::fromStdString(Record().GetPrinter()));
    printers_->show();
    defaultName_->clear();
}

bool PrinterPage::OnKillActive() {
    const bool useDefault = useDefault_->isChecked();
    Record().SetUseDefaultPrinter(useDefault ? 1 : 0);
    if (useDefault) {
        // Drops the specific name, so a record stored with the default flag set does not also name
        // a queue.
        Record().SetPrinter("");
        return true;
    }
    const std::string name = FieldText(printerName_->text());
    if (name.empty()) {
        Prompts().Tell(QStringLiteral("Printer not selected"),
                       QStringLiteral("To use a specific printer you must select one first."),
                       SheetPrompts::Icon::kExclamation);
        return false;
    }
    Record().SetPrinter(name.c_str());
    return true;
}

SheetPage* MakePrinterPage(SheetContext& context) { return new PrinterPage(context); }
