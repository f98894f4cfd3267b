#pragma once
// Mail whose text is HTML: which part is the message's text rather than an
// attachment, and which other parts its pages draw inline.
#include <set>
#include <string>
#include <string_view>

class MultipartBodyPart;

// A text/html part without a name of its own that is not marked as an
// attachment: the message's text, printed as pages rather than as a file.
bool IsHtmlText(const MultipartBodyPart& part);

// The Content-IDs that an HTML text names through "cid:" links (pictures of
// a multipart/related), percent-decoded, without angle brackets.
std::set<std::string> ReferencedContentIds(std::string_view html);
