#include "app/settings/qt/advanced_server_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "app/settings/settings.h"

namespace {

constexpr int32_t kPopDefault = 110;
constexpr int32_t kSmtpDefault = 25;

}  // namespace

int32_t AdvancedServerDialog::PortOf(const QString& text, int32_t defaultPort) {
    // An unsigned 32-bit reading: digits only, a number too large for it
    // reads as no number.
    uint64_t number = 0;
    const QString trimmed = text.trimmed();
    for (QChar c : trimmed) {
        if (c < u'0' || c > u'9') {
            number = 0;
            break;
        }
        number = number * 10 + static_cast<uint64_t>(c.unicode() - u'0');
        if (number > std::numeric_limits<uint32_t>::max()) {
            number = 0;
            break;
        }
    }
    uint32_t port = static_cast<uint32_t>(number);
    if (port == 0)
        port = static_cast<uint32_t>(defaultPort);
    return std::clamp(static_cast<int32_t>(port), kLowestPort, kHighestPort);
}

AdvancedServerDialog::AdvancedServerDialog(Settings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setWindowTitle(QStringLiteral("Advanced Server Info"));
    setObjectName(QStringLiteral("advancedServerInfo"));
    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel(QStringLiteral("What ports does the proxy server require?"), this);
    QFont bold = question->font();
    bold.setBold(true);
    question->setFont(bold);
    layout->addWidget(question);
    auto* text = new QLabel(QStringLiteral("If you are using a Proxy Server to connect several computers through a "
                                           "single Internet connection, you may need to change the default ports. "
                                           "Enter the correct port values below."),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto* form = new QFormLayout;
    auto field = [this](const char* name, int32_t value, int32_t defaultPort) {
        auto* edit = new QLineEdit(QString::number(value != 0 ? value : defaultPort), this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), edit));
        edit->setMaxLength(10);
        connect(edit, &QLineEdit::editingFinished, edit,
                [edit, defaultPort] { edit->setText(QString::number(PortOf(edit->text(), defaultPort))); });
        return edit;
    };
    pop_ = field("popPort", settings.GetPOPPort(), kPopDefault);
    smtp_ = field("smtpPort", settings.GetSMTPPort(), kSmtpDefault);
    auto row = [this](QLineEdit* edit, const QString& note) {
        auto* line = new QHBoxLayout;
        line->addWidget(edit);
        line->addWidget(new QLabel(note, this));
        return line;
    };
    form->addRow(QStringLiteral("POP Port"), row(pop_, QStringLiteral("(1 - 65535) The default is 110 ")));
    form->addRow(QStringLiteral("SMTP Port"), row(smtp_, QStringLiteral("(1 - 65535) The default is 25")));
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Store();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void AdvancedServerDialog::Store() {
    // A field still holding the focus has not been put right yet.
    settings_.SetPOPPort(PortOf(pop_->text(), kPopDefault));
    settings_.SetSMTPPort(PortOf(smtp_->text(), kSmtpDefault));
}
