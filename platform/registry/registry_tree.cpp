#include "platform/registry/registry_tree.h"

#include <algorithm>

namespace platform {

namespace {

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
    rest.remove_prefix(start);
    const std::string_view name = rest.substr(0, rest.find_first_of("\\/"));
    rest.remove_prefix(name.size());
    return name;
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

std::vector<std::string_view> SplitRegistryPath(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::string_view name = NextName(path); !name.empty(); name = NextName(path))
        parts.push_back(name);
    return parts;
}

bool RegistryKeyPathFits(std::string_view path) {
    std::size_t depth = 0;
    for (std::string_view name = NextName(path); !name.empty(); name = NextName(path))
        if (++depth > kMaxRegistryKeyDepth || name.size() > kMaxRegistryKeyNameLength)
            return false;
    return true;
}

const RegistryTree::Key* RegistryTree::Find(std::string_view path) const {
    const Key* key = &root_;
    for (std::string_view name = NextName(path); !name.empty(); name = NextName(path)) {
        auto it = std::find_if(key->subkeys.begin(), key->subkeys.end(),
                               [&](const Key& k) { return SameRegistryName(k.name, name); });
        if (it == key->subkeys.end())
            return nullptr;
        key = &*it;
    }
    return key;
}

RegistryTree::Key* RegistryTree::Find(std::string_view path) {
    return const_cast<Key*>(static_cast<const RegistryTree*>(this)->Find(path));
}

RegistryTree::Key* RegistryTree::Make(std::string_view path, bool* created) {
    // Checked first, so that a path that does not fit leaves no parents behind.
    if (!RegistryKeyPathFits(path))
        return nullptr;
    Key* key = &root_;
    bool added = false;
    for (std::string_view name = NextName(path); !name.empty(); name = NextName(path)) {
        auto it = std::find_if(key->subkeys.begin(), key->subkeys.end(),
                               [&](const Key& k) { return SameRegistryName(k.name, name); });
        added = it == key->subkeys.end();
        if (added) {
            key->subkeys.push_back(Key{std::string(name), {}, {}});
            key = &key->subkeys.back();
        } else {
            key = &*it;
        }
    }
    if (created)
        *created = added;
    return key;
}

bool RegistryTree::KeyExists(std::string_view path) const { return Find(path) != nullptr; }

bool RegistryTree::CreateKey(std::string_view path) {
    bool created = false;
    Make(path, &created);
    return created;
}

bool RegistryTree::DeleteKeyTree(std::string_view path) {
    const std::size_t end = path.find_last_not_of("\\/");
    if (end == std::string_view::npos)
        return false;
    const std::size_t sep = path.find_last_of("\\/", end);
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    Key* parent = Find(path.substr(0, start));
    if (!parent)
        return false;
    const std::string_view leaf = path.substr(start, end + 1 - start);
    auto it = std::find_if(parent->subkeys.begin(), parent->subkeys.end(),
                           [&](const Key& k) { return SameRegistryName(k.name, leaf); });
    if (it == parent->subkeys.end())
        return false;
    parent->subkeys.erase(it);
    return true;
}

const RegistryValue* RegistryTree::FindValue(std::string_view path, std::string_view name) const {
    const Key* key = Find(path);
    if (!key)
        return nullptr;
    for (const RegistryValue& v : key->values)
        if (SameRegistryName(v.name, name))
            return &v;
    return nullptr;
}

bool RegistryTree::GetString(std::string_view path, std::string_view name, std::string& text) const {
    const RegistryValue* v = FindValue(path, name);
    if (!v || v->type != RegistryType::String)
        return false;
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
    for (RegistryValue& v : key->values) {
        if (SameRegistryName(v.name, value.name)) {
            v.type = value.type;
            v.data = value.data;
            v.number = value.number;
            return true;
        }
    }
    key->values.push_back(value);
    return true;
}

bool RegistryTree::SetString(std::string_view path, std::string_view name, std::string_view text) {
    return SetValue(path, RegistryValue{std::string(name), RegistryType::String, std::string(text), 0});
}

bool RegistryTree::SetNumber(std::string_view path, std::string_view name, uint32_t number) {
    return SetValue(path, RegistryValue{std::string(name), RegistryType::Number, std::string(), number});
}

bool RegistryTree::SetBytes(std::string_view path, std::string_view name, std::string_view bytes) {
    return SetValue(path, RegistryValue{std::string(name), RegistryType::Bytes, std::string(bytes), 0});
}

bool RegistryTree::DeleteValue(std::string_view path, std::string_view name) {
    Key* key = Find(path);
    if (!key)
        return false;
    auto it = std::find_if(key->values.begin(), key->values.end(),
                           [&](const RegistryValue& v) { return SameRegistryName(v.name, name); });
    if (it == key->values.end())
        return false;
    key->values.erase(it);
    return true;
}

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

}  // namespace platform
