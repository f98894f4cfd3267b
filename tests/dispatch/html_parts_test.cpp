// Which part of a mail is its HTML text, and which pictures that text shows.
#include <gtest/gtest.h>

#include "app/retrieval/html_parts.h"
#include "libs/internet/multipart_message.h"

namespace {

struct PartCase {
    // The test reads the row and sets all of its strings on a body part, so an empty typeName,
    // fileName or disposition is set as empty text, not skipped.
    const char* name;
    const char* type;
    const char* subtype;
    const char* typeName;
    const char* fileName;
    const char* disposition;
    // The expected answer: text/html in any letter case, with neither kind of name and no
    // "attachment" disposition. The upper case row fails if the types are compared exactly, and
    // "inline" alone does not rule a part out.
    bool htmlText;
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

class HtmlTextPartTest : public ::testing::TestWithParam<PartCase> {};

TEST_P(HtmlTextPartTest, IsTheMessagesTextOnlyWithoutANameOfItsOwn) {
    const PartCase& c = GetParam();
    MultipartBodyPart part;
    part.SetTypeStr(c.type);
    part.SetSubtypeStr(c.subtype);
    part.SetTypeNameParam(c.typeName);
    part.SetContentDispositionFileName(c.fileName);
    part.SetContentDisposition(c.disposition);
    EXPECT_EQ(IsHtmlText(part), c.htmlText);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, HtmlTextPartTest,
    ::testing::Values(PartCase{"Html", "text", "html", "", "", "", true},
                      PartCase{"HtmlInline", "TEXT", "HTML", "", "", "inline", true},
                      PartCase{"HtmlMarkedAttachment", "text", "html", "", "", "attachment", false},
                      PartCase{"HtmlWithAName", "text", "html", "page.html", "", "", false},
                      PartCase{"HtmlWithAFileName", "text", "html", "", "page.htm", "inline", false},
                      PartCase{"Plain", "text", "plain", "", "", "", false},
                      PartCase{"Picture", "image", "png", "", "", "inline", false}),
    [](const ::testing::TestParamInfo<PartCase>& info) { return std::string(info.param.name); });

TEST(ReferencedContentIds, AreTheCidLinksOfTheText) {
    // Four spellings give four ids: quotes of either kind or none, CID in capitals, %40 decoded to
    // @, and angle brackets taken off. The last link shows that "cid:" also counts in the middle
    // of an address.
    EXPECT_EQ(ReferencedContentIds("<img src=\"cid:logo@x.org\"><img src='CID:a%40b'>"
                                   "<td background=cid:<bg@x>><img src=\"http://x/cid:no\">"),
              (std::set<std::string>{"logo@x.org", "a@b", "bg@x", "no"}));
    // Here a space follows "cid:", so there is no id to take, and no empty string may land in the
    // set.
    EXPECT_TRUE(ReferencedContentIds("<p>no pictures, cid: alone</p>").empty());
    EXPECT_TRUE(ReferencedContentIds("").empty());
}

}  // namespace
