// One message may cost neither unbounded memory nor unbounded time: a text
// with too many parts, header fields or nesting is not parsed past its top
// header fields.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libs/internet/message.h"
#include "libs/internet/message_shape.h"
#include "libs/internet/multipart_message.h"

namespace {

using mail_limits::kMaxHeaderFields;
using mail_limits::kMaxNesting;
using mail_limits::kMaxParts;

// Holds three header fields, which Fields relies on when it counts.
const std::string kTop = "From: Ann <ann@example.org>\r\nSubject: Shapes\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n";

// The parts have neither header fields nor text, so each one costs just 7 bytes and only their
// number grows.
std::string Parts(std::size_t count) {
    std::string text = kTop + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    for (std::size_t i = 0; i < count; ++i)
        text += "--b\r\n\r\n";
    return text + "--b--\r\n";
}

// The count includes the three fields of kTop, hence the start at 3: Fields(5) adds two. A count
// below 3 still gives three.
std::string Fields(std::size_t count) {
    std::string text = kTop;
    for (std::size_t i = 3; i < count; ++i)
        text += "X-Field: " + std::to_string(i) + "\r\n";
    return text + "\r\nBody.\r\n";
}

// Each level is the only part of the one around it and has its own boundary, so that a closing
// line ends exactly one level.
std::string Nested(std::size_t depth) {
    std::string text = kTop;
    std::string closing;
    for (std::size_t i = 0; i < depth; ++i) {
        const std::string b = "n" + std::to_string(i);
        text += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n";
        // Put in front, so the innermost level closes first: Nested(2) ends with "--n1--" and then
        // "--n0--".
        closing = "--" + b + "--\r\n" + closing;
    }
    return text + "Content-Type: text/plain\r\n\r\nDeepest.\r\n" + closing;
}

struct ShapeCase {
    const char* name;
    std::string text;
    bool over;
};

// Prints the name alone; some of these texts are far too long for a failure message.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class ShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// Measures the raw text without parsing it. The rows come in pairs, one exactly at a limit and one
// just past it, so a limit that is off by one fails.
TEST_P(ShapeTest, IsOverTheLimitsOnlyPastThem) {
    EXPECT_EQ(mail_limits::MeasureShape(GetParam().text).overLimits, GetParam().over);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShapeTest,
    ::testing::Values(ShapeCase{"Plain", kTop + "\r\nHello.\r\n", false},
                      ShapeCase{"PartsAtTheLimit", Parts(kMaxParts), false},
                      ShapeCase{"PartsPastTheLimit", Parts(kMaxParts + 1), true},
                      ShapeCase{"FieldsAtTheLimit", Fields(kMaxHeaderFields), false},
                      ShapeCase{"FieldsPastTheLimit", Fields(kMaxHeaderFields + 1), true},
                      ShapeCase{"NestedToTheLimit", Nested(kMaxNesting), false},
                      ShapeCase{"NestedPastTheLimit", Nested(kMaxNesting + 1), true},
                      // Lines that look like boundaries in a text that is no
                      // multipart are text.
                      ShapeCase{"DashesInPlainText", kTop + "\r\n" + [] {
                                    std::string body;
                                    for (int i = 0; i < 30000; ++i)
                                        body += "-- quoted line\r\nX: y\r\n";
                                    return body;
                                }(),
                                false},
                      // Fields of every part count together.
                      ShapeCase{"FieldsSpreadOverParts", kTop + "Content-Type: multipart/mixed; boundary=b\r\n\r\n" + [] {
                                    // 2000 parts with five fields each make 10000, plus four at
                                    // the top, although no single part has more than five.
                                    std::string body;
                                    for (int i = 0; i < 2000; ++i)
                                        body += "--b\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\nE: 5\r\n\r\nx\r\n";
                                    return body + "--b--\r\n";
                                }(),
                                true}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// Returns the message after Parse, since OverLimits, the fields and the parts are read from the
// parsed state. The wrapper gets the raw pointer, and nothing here deletes it.
std::unique_ptr<MultipartMessage> Parsed(const std::string& text) {
    CMessage* message = CMessage::NewMessage(text);
    message->Parse();
    return std::make_unique<MultipartMessage>(message);
}

TEST(MessageLimits, AMillionEmptyPartsGiveTheHeadersAndNoParts) {
    const std::string text = Parts(1000000);
    auto message = Parsed(text);
    EXPECT_TRUE(message->Message().OverLimits());
    // None of the parts is given, not even those below the limit, while the top fields can still
    // be read.
    EXPECT_EQ(message->NumberOfParts(), 0);
    EXPECT_EQ(std::string(message->From()), "Ann <ann@example.org>");
    EXPECT_EQ(std::string(message->Subject()), "Shapes");
    // The stored text is still the whole message.
    EXPECT_EQ(message->AsString().size(), text.size());
}

TEST(MessageLimits, AMillionHeaderFieldsKeepTheFirstOnes) {
    auto message = Parsed(Fields(1000000));
    EXPECT_TRUE(message->Message().OverLimits());
    EXPECT_EQ(std::string(message->Subject()), "Shapes");
    // Reading stops exactly at the limit. The Subject survives because the fields of kTop come
    // first.
    EXPECT_EQ(message->Message().Headers().NumFields(), static_cast<int>(kMaxHeaderFields));
}

// The counterpart to the two tests above: a small message must not be cut down.
TEST(MessageLimits, AMessageWithinThemIsParsedWhole) {
    auto message = Parsed(Parts(3));
    EXPECT_FALSE(message->Message().OverLimits());
    EXPECT_EQ(message->NumberOfParts(), 3);
}

}  // namespace
