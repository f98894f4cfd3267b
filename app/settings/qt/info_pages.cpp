// The pages that only show something: the wizard's first and last pages
// and the options sheet's About page.
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/settings/qt/sheet_pages.h"
#include "app/tray/tray_ids.h"
#include "libs/panekit/panekit.h"

namespace {

// QLabel's default format guesses whether a text is markup. The texts passed in here are literals
// without tags; one that comes from outside would need Qt::PlainText.
QLabel* Text(const QString& text, QWidget* parent, bool heading = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (heading) {
        QFont font = label->font();
        font.setBold(true);
        // Scales the label's own font, so the heading follows the user's font size: 10 points
        // become 13.
        font.setPointSizeF(font.pointSizeF() * 1.3);
        label->setFont(font);
    }
    return label;
}

// Builds everything in its constructor, the heading first and then each text with 8 pixels above
// it. The stretch at the end takes the spare height, which keeps the texts together at the top. It
// overrides no sheet method and keeps no fields, so a new page of this kind needs only its
// strings.
class TextPage : public SheetPage {
public:
    TextPage(SheetContext& context, const QString& title, const QString& heading, const QStringList& texts)
        : SheetPage(context, title) {
        SetDialogUnits(235, 156);
        auto* layout = new QVBoxLayout(this);
        QLabel* top = Text(heading, this, true);
        top->setObjectName(QStringLiteral("heading"));
        layout->addWidget(top);
        for (const QString& text : texts) {
            layout->addSpacing(8);
            layout->addWidget(Text(text, this));
        }
        layout->addStretch();
    }
};

// The About picture, drawn whenever the page paints.
class AboutPicture : public QWidget {
public:
    explicit AboutPicture(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("picture"));
        // As large as the picture, which is drawn at the control's corner.
        const QPixmap picture(QStringLiteral(":/vellumo/bitmaps/%1.svg").arg(icon_id::kAboutBitmap));
        // A picture that fails to load has size 0 by 0. The test keeps the widget from being fixed
        // at that size.
        if (!picture.isNull())
            setFixedSize(picture.size());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Built anew for each paint and gone when the paint ends, so no drawing state is kept
        // between paints. The id is the one that set the size in the constructor, and the two must
        // stay the same.
        CoolButtons picture(this, icon_id::kAboutBitmap, 0, 0);
        picture.DisplayBitmap(painter);
    }
};

class AboutPage : public SheetPage {
public:
    explicit AboutPage(SheetContext& context) : SheetPage(context, QStringLiteral("About")) {
        SetDialogUnits(287, 159);
        auto* layout = new QVBoxLayout(this);
        // The alignment keeps the picture at its own size in the middle of the page instead of
        // giving it the whole cell.
        layout->addWidget(new AboutPicture(this), 0, Qt::AlignCenter);
    }
};

}  // namespace

// Hands out a page made with plain new; nothing in this function keeps or deletes it.
SheetPage* MakeWelcomePage(SheetContext& context) {
    return new TextPage(
        context, QStringLiteral("Vellumo Setup Wizard"), QStringLiteral("Welcome to Vellumo!"),
        {QStringLiteral("Vellumo needs to know a few things to run. This wizard will guide you through the setup "
                        "process. "),
         QStringLiteral("The setup process must be completed before Vellumo can process the first message.")});
}

SheetPage* MakeCompletePage(SheetContext& context) {
    return new TextPage(
        context, QStringLiteral("Setup Complete"), QStringLiteral("Setup Complete!"),
        {QStringLiteral("Vellumo appears as an icon in the system tray, which is located on the task bar. The icon "
                        "for the program changes as it checks for new messages, prints those messages, and replies "
                        "to them."),
         QStringLiteral("To access the features of the program click on the program icon. This pops up a menu. "
                        "Vellumo has a unique user interface that is completely contained within this popup menu. "
                        "The received and archived messages are shown, along with the program options.")});
}

SheetPage* MakeAboutPage(SheetContext& context) { return new AboutPage(context); }
