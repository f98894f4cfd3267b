/*
 * Keeps a tree of named keys and values, where each key holds its subkeys and its values in two
 * lists in the order made, each with a sorted index from name to list position. Paths are cut into
 * names by NextName; Find follows them down from the root, while Make also adds what is missing.
 * Additions go through FindOrAdd and removals through Remove, which keep list and index in step:
 * an index entry n must always name element n of its list. Pointers handed out point into these
 * lists, so they hold only until the tree changes. Nothing here takes a lock.
 */
#include "platform/registry/registry_tree.h"

#include <algorithm>
#include <type_traits>

namespace platform {

namespace {

// Counted per thread, so lookups on other threads do not disturb a test's figures.
thread_local std::size_t g_name_comparisons = 0;

// Does not ask the locale, so names match the same way everywhere; UTF-8 bytes pass through
// unchanged.
char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Takes the next name off the front of rest, skipping empty segments; empty
// when none is left.
std::string_view NextName(std::string_view& rest) {
    const std::size_t start = rest.find_first_not_of("\\/");
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    // What stays in rest begins with the separator after the name, which the next call skips:
    // "a//b" gives "a" and leaves "//b", then gives "b" and leaves nothing.
    rest.remove_prefix(start);
    const std::string_view name = rest.substr(0, rest.find_first_of("\\/"));
    rest.remove_prefix(name.size());
    return name;
}

// The place of name in list, adding make() at the end when it is new.
template <typename Index, typename List, typename MakeEntry>
std::size_t FindOrAdd(Index& index, List& list, std::string_view name, MakeEntry make, bool& added) {
    auto it = index.lower_bound(name);
    // lower_bound stops at the first entry not less than name; if name is not less than that entry
    // either, the two are equal without case.
    added = it == index.end() || index.key_comp()(name, it->first);
    if (!added)
        return it->second;
    // The size before push_back is the position the new entry will get, so the index is filled
    // first.
    index.emplace_hint(it, std::string(name), list.size());
    list.push_back(make());
    return list.size() - 1;
}

// Takes name out of both index and list, in time linear in the number of siblings.
template <typename Index, typename List>
bool Remove(Index& index, List& list, std::string_view name) {
    auto it = index.find(name);
    if (it == index.end())
        return false;
    // Read before the erase, which invalidates the iterator.
    const std::size_t pos = it->second;
    index.erase(it);
    // Later elements move down one place: with positions 0 to 3, removing 1 turns 2 and 3 into 1
    // and 2, and the index has to follow.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(pos));
    // Removal is rare; renumbering keeps the list in the order made.
    for (auto& entry : index)
        if (entry.second > pos)
            --entry.second;
    return true;
}

}  // namespace

bool SameRegistryName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

// The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> SplitRegistryPath(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::string_view name = NextName(path); !name.empty(); name = NextName(path))
        parts.push_back(name);
    return parts;
}

bool RegistryKeyPathFits(std::string_view path) {
    std::size_t depth = 0;
    // Depth is raised before the test, so the 64th name passes and the 65th fails. Lengths count
    // bytes, not characters.
    for (std::string_view name = NextName(path); !name.empty(); name = NextName(path))
        if (++depth > kMaxRegistryKeyDepth || name.size() > kMaxRegistryKeyNameLength)
            return false;
    return true;
}

// Must agree with SameRegistryName: two names are equal here, neither being less, exactly when
// that function says they are the same.
bool RegistryTree::FoldedLess::operator()(std::string_view a, std::string_view b) const {
    ++g_name_comparisons;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
        // signed.
        const auto fa = static_cast<unsigned char>(Fold(a[i]));
        const auto fb = static_cast<unsigned char>(Fold(b[i]));
        if (fa != fb)
            return fa < fb;
    }
    // With a common start the shorter name comes first: "AB" before "abc".
    return a.size() < b.size();
}

const RegistryTree::Key* RegistryTree::Find(std::string_view path) const {
    const Key* key = &root_;
    for (std::string_view name = NextName(path); !name.empty(); name = NextName(path)) {
        auto it = key->subkey_index.find(name);
        if (it == key->subkey_index.end())
            return nullptr;
        key = &key->subkeys[it->second];
    }
    return key;
}

RegistryTree::Key* RegistryTree::Find(std::string_view path) {
    // Casting const away is sound because this overload is called only on a tree that is not
    // const.
    return const_cast<Key*>(static_cast<const RegistryTree*>(this)->Find(path));
}

RegistryTree::Key* RegistryTree::Make(std::string_view path, bool* created) {
    // Growing a list of keys must move them, never copy their subtrees.
    static_assert(std::is_nothrow_move_constructible_v<Key>);
    // Checked first, so that a path that does not fit leaves no parents behind.
    if (!RegistryKeyPathFits(path))
        return nullptr;
    // A path without names leaves the loop unentered and gives the root with added still false, so
    // CreateKey("") returns false.
    Key* key = &root_;
    bool added = false;
    for (std::string_view name = NextName(path); !name.empty(); name = NextName(path)) {
        const std::size_t pos = FindOrAdd(
            key->subkey_index, key->subkeys, name,
            [name] {
                Key sub;
                sub.name = std::string(name);
                return sub;
            },
            added);
        // The pointer is taken after the add, since growing the list may move its elements. added
        // ends up describing the last name alone, which is new whenever one of its parents was.
        key = &key->subkeys[pos];
    }
    if (created)
        *created = added;
    return key;
}

bool RegistryTree::KeyExists(std::string_view path) const { return Find(path) != nullptr; }

bool RegistryTree::CreateKey(std::string_view path) {
    // Make leaves created alone when the path does not fit, so the false set here is the answer
    // then.
    bool created = false;
    Make(path, &created);
    return created;
}

// Splits off the last name and removes it from its parent. For "A/B//", end is 2, sep is 1 and
// start is 2, so the parent path is "A/" and the name "B". For "A" alone there is no separator,
// and the empty parent path finds the root.
bool RegistryTree::DeleteKeyTree(std::string_view path) {
    const std::size_t end = path.find_last_not_of("\\/");
    if (end == std::string_view::npos)
        return false;
    const std::size_t sep = path.find_last_of("\\/", end);
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    Key* parent = Find(path.substr(0, start));
    return parent && Remove(parent->subkey_index, parent->subkeys, path.substr(start, end + 1 - start));
}

const RegistryValue* RegistryTree::FindValue(std::string_view path, std::string_view name) const {
    const Key* key = Find(path);
    if (!key)
        return nullptr;
    auto it = key->value_index.find(name);
    return it == key->value_index.end() ? nullptr : &key->values[it->second];
}

bool RegistryTree::GetString(std::string_view path, std::string_view name, std::string& text) const {
    const RegistryValue* v = FindValue(path, name);
    if (!v || v->type != RegistryType::String)
        return false;
    // Written only on success; on failure the caller's text keeps what it had, as in the two
    // getters below.
    text = v->data;
    return true;
}

bool RegistryTree::GetNumber(std::string_view path, std::string_view name, uint32_t& number) const {
    const RegistryValue* v = FindValue(path, name);
    if (!v || v->type != RegistryType::Number)
        return false;
    number = v->number;
    return true;
}

bool RegistryTree::GetBytes(std::string_view path, std::string_view name, std::string& bytes) const {
    const RegistryValue* v = FindValue(path, name);
    if (!v || v->type != RegistryType::Bytes)
        return false;
    bytes = v->data;
    return true;
}

bool RegistryTree::SetValue(std::string_view path, const RegistryValue& value) {
    Key* key = Make(path);
    if (!key)
        return false;
    bool added = false;
    const std::size_t pos = FindOrAdd(key->value_index, key->values, value.name, [&value] { return value; }, added);
    if (!added) {
        // The name is left out on purpose: its first spelling stays, in step with the index.
        RegistryValue& v = key->values[pos];
        v.type = value.type;
        v.data = value.data;
        v.number = value.number;
    }
    return true;
}

bool RegistryTree::SetString(std::string_view path, std::string_view name, std::string_view text) {
    return SetValue(path, RegistryValue{std::string(name), RegistryType::String, std::string(text), 0});
}

// The empty text matters: it clears what an earlier string or bytes value left, which comparing
// values would otherwise still see.
bool RegistryTree::SetNumber(std::string_view path, std::string_view name, uint32_t number) {
    return SetValue(path, RegistryValue{std::string(name), RegistryType::Number, std::string(), number});
}

bool RegistryTree::SetBytes(std::string_view path, std::string_view name, std::string_view bytes) {
    return SetValue(path, RegistryValue{std::string(name), RegistryType::Bytes, std::string(bytes), 0});
}

bool RegistryTree::DeleteValue(std::string_view path, std::string_view name) {
    Key* key = Find(path);
    return key && Remove(key->value_index, key->values, name);
}

// Returns copies, which later changes to the tree do not touch. A missing key and one without
// values look alike here.
std::vector<RegistryValue> RegistryTree::Values(std::string_view path) const {
    const Key* key = Find(path);
    return key ? key->values : std::vector<RegistryValue>();
}

std::vector<std::string> RegistryTree::Subkeys(std::string_view path) const {
    std::vector<std::string> names;
    if (const Key* key = Find(path))
        for (const Key& sub : key->subkeys)
            names.push_back(sub.name);
    return names;
}

namespace registry_testing {
// The count is never reset, so a test takes the difference of two readings. SameRegistryName does
// not add to it.
std::size_t NameComparisons() { return g_name_comparisons; }
}  // namespace registry_testing

}  // namespace platform
