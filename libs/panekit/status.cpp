/*
 * Compares a server reply with the text expected at its start and reports a mismatch through a
 * message box function that callers can swap. One static holds that function, shared by the check
 * and the setter.
 */
#include "libs/panekit/panekit.h"

#include <QMessageBox>
#include <QString>

#include "platform/text/text.h"

namespace {

void ShowRealBox(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.exec();
}

Status::MessageBox& CurrentBox() {
    static Status::MessageBox box = ShowRealBox;
    return box;
}

}  // namespace

int32_t Status::UpdateStatus(uint32_t, const char* response, const char* expected) {
    const std::string_view said = response ? response : "";
    if (!said.empty() && StartsWithNoCase(said, expected ? expected : ""))
        return 0;
    CurrentBox()(std::string(said), "Online Error");
    return 1;
}

Status::MessageBox Status::SetMessageBox(MessageBox box) {
    MessageBox previous = CurrentBox();
    // An empty function puts the real box back, so UpdateStatus has something to call.
    CurrentBox() = box ? std::move(box) : MessageBox(ShowRealBox);
    return previous;
}
