#include "app/settings/qt/advanced_server_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "app/settings/qt/sheet_page.h"
#include "app/settings/settings.h"
#include "libs/internet/tls_transport.h"

namespace {

const char* const kCaption = "Advanced Server Info";

// The choices in the order shown; the first is the one to take.
struct SecurityChoice {
    const char* text;
    const char* word;
};
constexpr SecurityChoice kChoices[] = {
    {"TLS (recommended)", "tls"},
    {"STARTTLS", "starttls"},
    {"None (password in the clear)", "none"},
};

// The item data of a stored word this version does not know.
constexpr int kUnknownRole = Qt::UserRole + 1;

QString PortNote(bool pop, int32_t defaultPort) {
    // The POP3 note has always ended in a space; the SMTP note has not.
    const QString note = QStringLiteral("(1 - 65535) The default is %1").arg(defaultPort);
    return pop ? note + QLatin1Char(' ') : note;
}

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

int32_t AdvancedServerDialog::DefaultPort(bool pop, const std::string& security) {
    const std::string word = KnownSecurityWord(security.c_str()).value_or(std::string());
    if (word == "tls")
        return pop ? 995 : 465;
    if (word == "starttls")
        return pop ? 110 : 587;
    return pop ? 110 : 25;
}

AdvancedServerDialog::AdvancedServerDialog(Settings& settings, SheetPrompts& prompts, QWidget* parent)
    : QDialog(parent), settings_(settings), prompts_(prompts) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setObjectName(QStringLiteral("advancedServerInfo"));
    auto* layout = new QVBoxLayout(this);
    // The dialog follows its contents: a warning shown or hidden resizes it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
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

    pop_.pop = true;
    smtp_.pop = false;
    layout->addWidget(AddServer(pop_, settings.GetPOPPort(), settings.GetPOPSecurity(), settings.GetPOPCertificate()));
    layout->addWidget(
        AddServer(smtp_, settings.GetSMTPPort(), settings.GetSMTPSecurity(), settings.GetSMTPCertificate()));
    auto* note = new QLabel(QStringLiteral("Only for a server with a certificate of its own making: paste the "
                                           "fingerprint shown in the error message."),
                            this);
    note->setObjectName(QStringLiteral("certificateNote"));
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &AdvancedServerDialog::OnOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QWidget* AdvancedServerDialog::AddServer(Server& server, int32_t port, const std::string& security,
                                         const std::string& certificate) {
    const QString prefix = server.pop ? QStringLiteral("pop") : QStringLiteral("smtp");
    auto* box = new QGroupBox(server.pop ? QStringLiteral("POP Server") : QStringLiteral("SMTP Server"), this);
    server.form = new QFormLayout(box);

    server.security = new QComboBox(box);
    server.security->setObjectName(prefix + QStringLiteral("Security"));
    for (const SecurityChoice& choice : kChoices)
        server.security->addItem(QString::fromLatin1(choice.text), QString::fromLatin1(choice.word));
    const std::optional<std::string> known = KnownSecurityWord(security.c_str());
    server.neverChosen = known && known->empty();
    if (!known) {
        // Shown as stored and kept unless the user picks another.
        const QString word = QString::fromStdString(security);
        server.security->addItem(QStringLiteral("Unknown: %1").arg(word), word);
        server.security->setItemData(server.security->count() - 1, true, kUnknownRole);
        server.security->setCurrentIndex(server.security->count() - 1);
    } else {
        // Never chosen is plain, as it is spoken.
        const QString word = server.neverChosen ? QStringLiteral("none") : QString::fromStdString(*known);
        server.security->setCurrentIndex(server.security->findData(word));
    }

    server.port = new QLineEdit(QString::number(port != 0 ? port : DefaultOf(server)), box);
    server.port->setObjectName(prefix + QStringLiteral("Port"));
    server.port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), server.port));
    server.port->setMaxLength(10);
    // Wide enough for ten digits, not for a line of text.
    server.port->setFixedWidth(server.port->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) +
                               server.port->fontMetrics().averageCharWidth() * 2);
    server.portNote = new QLabel(box);
    server.portNote->setObjectName(prefix + QStringLiteral("PortNote"));
    connect(server.port, &QLineEdit::editingFinished, server.port, [&server] {
        server.port->setText(QString::number(PortOf(server.port->text(), DefaultOf(server))));
    });
    auto* portLine = new QHBoxLayout;
    portLine->addWidget(server.port);
    portLine->addWidget(server.portNote);
    portLine->addStretch();
    server.form->addRow(server.pop ? QStringLiteral("POP Port") : QStringLiteral("SMTP Port"), portLine);
    // As wide as its longest item, not as the fingerprint field.
    auto* securityLine = new QHBoxLayout;
    securityLine->addWidget(server.security);
    securityLine->addStretch();
    server.form->addRow(QStringLiteral("Security"), securityLine);

    server.warning = new QLabel(box);
    server.warning->setObjectName(prefix + QStringLiteral("Warning"));
    server.warning->setText(QStringLiteral("Without encryption the password goes over the network in the clear: "
                                           "anyone on the way can read it."));
    QFont strong = server.warning->font();
    strong.setBold(true);
    server.warning->setFont(strong);
    auto* icon = new QLabel(box);
    const int side = server.warning->fontMetrics().height();
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side, side));
    auto* warningLine = new QHBoxLayout;
    warningLine->addWidget(icon);
    warningLine->addWidget(server.warning);
    warningLine->addStretch();
    server.form->addRow(QString(), warningLine);

    server.certificate = new QLineEdit(QString::fromStdString(certificate), box);
    server.certificate->setObjectName(prefix + QStringLiteral("Certificate"));
    // Room for a whole fingerprint in its stored form.
    const QFontMetrics metrics = server.certificate->fontMetrics();
    server.certificate->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("DD:").repeated(31) + "DD") +
                                        metrics.averageCharWidth() * 2);
    server.form->addRow(QStringLiteral("Trusted certificate (SHA-256)"), server.certificate);

    // Tab goes down the rows, not in the order the controls were made.
    setTabOrder(server.port, server.security);
    setTabOrder(server.security, server.certificate);

    ShowChoice(server);
    // Connected once the stored choice is in place, so opening proposes
    // nothing.
    connect(server.security, &QComboBox::currentIndexChanged, this, [this, &server] { SecurityChanged(server); });
    return box;
}

std::string AdvancedServerDialog::ChosenWord(const Server& server) {
    if (server.security->currentData(kUnknownRole).toBool())
        return {};
    return server.security->currentData().toString().toStdString();
}

int32_t AdvancedServerDialog::DefaultOf(const Server& server) {
    return DefaultPort(server.pop, server.security->currentData().toString().toStdString());
}

void AdvancedServerDialog::ShowChoice(Server& server) {
    server.portNote->setText(PortNote(server.pop, DefaultOf(server)));
    // Row 2 of the server's form: the warning line.
    server.form->setRowVisible(2, ChosenWord(server) == "none");
}

void AdvancedServerDialog::SecurityChanged(Server& server) {
    server.neverChosen = false;
    // A word kept as stored has no port of its own: the field stays.
    if (!ChosenWord(server).empty())
        server.port->setText(QString::number(DefaultOf(server)));
    ShowChoice(server);
}

bool AdvancedServerDialog::CertificateOf(const Server& server, std::string& stored) {
    const QString typed = server.certificate->text().trimmed();
    stored.clear();
    if (typed.isEmpty())
        return true;
    stored = TlsTransport::NormalizeFingerprint(typed.toStdString());
    if (!stored.empty())
        return true;
    prompts_.Tell(QString::fromLatin1(kCaption),
                  QStringLiteral("The trusted certificate of the %1 server is not a SHA-256 fingerprint "
                                 "(64 hexadecimal digits).")
                      .arg(server.pop ? QStringLiteral("POP") : QStringLiteral("SMTP")),
                  SheetPrompts::Icon::kExclamation);
    server.certificate->setFocus();
    server.certificate->selectAll();
    return false;
}

void AdvancedServerDialog::OnOk() {
    std::string popCertificate, smtpCertificate;
    if (!CertificateOf(pop_, popCertificate) || !CertificateOf(smtp_, smtpCertificate))
        return;
    // A field still holding the focus has not been put right yet.
    settings_.SetPOPPort(PortOf(pop_.port->text(), DefaultOf(pop_)));
    settings_.SetSMTPPort(PortOf(smtp_.port->text(), DefaultOf(smtp_)));
    // A word kept as stored is left as it is, and so is a security never
    // chosen that the user left alone: "none" turns on the SMTP login in
    // the clear, which earlier versions never did.
    for (Server* server : {&pop_, &smtp_}) {
        const std::string word = ChosenWord(*server);
        if (word.empty() || (server->neverChosen && word == "none"))
            continue;
        if (server->pop)
            settings_.SetPOPSecurity(word.c_str());
        else
            settings_.SetSMTPSecurity(word.c_str());
    }
    settings_.SetPOPCertificate(popCertificate.c_str());
    settings_.SetSMTPCertificate(smtpCertificate.c_str());
    accept();
}
