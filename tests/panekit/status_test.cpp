/*
 * Checks how Status::UpdateStatus judges a response by its beginning and reports a mismatch in a
 * message box. The table of cases swaps the box for a recorder through Status::SetMessageBox, so
 * no dialog opens there. The last test lets the real QMessageBox appear and closes it from a
 * timer. Both ways expect 1 when a box was shown; the table also expects 0 when none was.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <ostream>
#include <string>
#include <vector>

#include "libs/panekit/panekit.h"

namespace {

struct Box {
    std::string text;
    std::string title;
};

// Records the boxes instead of showing them.
class StatusTest : public testing::Test {
protected:
    void SetUp() override {
        // The recorder captures this fixture, so the function returned here is kept and TearDown
        // puts it back before the fixture dies.
        previous_ = Status::SetMessageBox(
            [this](const std::string& text, const std::string& title) { boxes.push_back({text, title}); });
    }
    void TearDown() override { Status::SetMessageBox(previous_); }
    std::vector<Box> boxes;

private:
    Status::MessageBox previous_;
};

struct Case {
    const char* name;
    const char* response;
    const char* expected;
    int32_t result;  // 1: a box shows the response
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class UpdateStatus : public StatusTest, public testing::WithParamInterface<Case> {};

TEST_P(UpdateStatus, ReportsAResponseThatDoesNotBeginWithTheExpectedText) {
    const Case& c = GetParam();
    Status status;
    EXPECT_EQ(status.UpdateStatus(42, c.response, c.expected), c.result);
    if (c.result == 0) {
        EXPECT_TRUE(boxes.empty());
        return;
    }
    ASSERT_EQ(boxes.size(), 1u);
    // A null response shows as an empty text. The null test is needed because a std::string must
    // not be compared with a null pointer.
    EXPECT_EQ(boxes[0].text, c.response ? c.response : "");
    EXPECT_EQ(boxes[0].title, "Online Error");
}

// Letter case is ignored and only the start counts: "+ok ready" passes for "+OK", "x +OK" does
// not. An empty or null expected text accepts "whatever", yet an empty response gets a box even
// then.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateStatus,
    testing::Values(Case{"Expected", "+OK ready", "+OK", 0}, Case{"LowerCase", "+ok ready", "+OK", 0},
                    Case{"Exactly", "250", "250", 0}, Case{"Refused", "-ERR no such user", "+OK", 1},
                    Case{"ShorterThanExpected", "+O", "+OK", 1},
                    Case{"EmptyExpectedTakesAnyResponse", "whatever", "", 0},
                    Case{"MissingExpectedTakesAnyResponse", "whatever", nullptr, 0},
                    Case{"EmptyResponse", "", "", 1}, Case{"MissingResponse", nullptr, "+OK", 1},
                    Case{"ExpectedLaterInTheResponse", "x +OK", "+OK", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The real box, closed by a "user" once it shows.
TEST(Status, TheRealBoxIsAnOnlineErrorWithAnExclamationAndOk) {
    std::string title;
    std::string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Starts as true so that the last check fails if the timer's lambda never got to the box.
    bool owned = true;
    // The modal box blocks UpdateStatus, so the click is queued beforehand; the timer fires inside
    // the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle().toStdString();
        text = box->text().toStdString();
        icon = box->icon();
        buttons = box->standardButtons();
        owned = box->parentWidget() != nullptr;
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(Status().UpdateStatus(0, "-ERR mailbox locked", "+OK"), 1);
    EXPECT_EQ(title, "Online Error");
    EXPECT_EQ(text, "-ERR mailbox locked");
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QMessageBox::Ok);
    EXPECT_FALSE(owned);
}

}  // namespace
