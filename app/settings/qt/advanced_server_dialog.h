#pragma once
#include <QDialog>

#include <cstdint>

class QLineEdit;
class Settings;

// The ports of the two mail servers, for a proxy that needs others. Edits
// the record only on OK.
class AdvancedServerDialog : public QDialog {
public:
    AdvancedServerDialog(Settings& settings, QWidget* parent);

    // What a port field holds once it loses the focus: its digits as a
    // number (no number reads as 0), the default for 0, the result taken as
    // a signed 32-bit number and clamped to a real port.
    static int32_t PortOf(const QString& text, int32_t defaultPort);

    static constexpr int32_t kLowestPort = 1;
    static constexpr int32_t kHighestPort = 65535;

private:
    void Store();

    Settings& settings_;
    QLineEdit* pop_ = nullptr;
    QLineEdit* smtp_ = nullptr;
};
