#include "platform/registry/registry_tree.h"

#include <algorithm>

namespace platform {

namespace {
char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (i > start)
                parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

const RegistryTree::Key* RegistryTree::Find(std::string_view path) const {
    const Key* key = &root_;
    for (std::string_view part : SplitRegistryPath(path)) {
        auto it = std::find_if(key->subkeys.begin(), key->subkeys.end(),
                               [&](const Key& k) { return SameRegistryName(k.name, part); });
        if (it == key->subkeys.end())
            return nullptr;
        key = &*it;
    }
    return key;
}

RegistryTree::Key* RegistryTree::Find(std::string_view path) {
    return const_cast<Key*>(static_cast<const RegistryTree*>(this)->Find(path));
}

RegistryTree::Key& RegistryTree::Make(std::string_view path) {
    Key* key = &root_;
    for (std::string_view part : SplitRegistryPath(path)) {
        auto it = std::find_if(key->subkeys.begin(), key->subkeys.end(),
                               [&](const Key& k) { return SameRegistryName(k.name, part); });
        if (it == key->subkeys.end()) {
            key->subkeys.push_back(Key{std::string(part), {}, {}});
            key = &key->subkeys.back();
        } else {
            key = &*it;
        }
    }
    return *key;
}

bool RegistryTree::KeyExists(std::string_view path) const { return Find(path) != nullptr; }

bool RegistryTree::CreateKey(std::string_view path) {
    if (Find(path))
        return false;
    Make(path);
    return true;
}

bool RegistryTree::DeleteKeyTree(std::string_view path) {
    std::vector<std::string_view> parts = SplitRegistryPath(path);
    if (parts.empty())
        return false;
    std::string_view leaf = parts.back();
    Key* parent = Find(path.substr(0, static_cast<std::size_t>(leaf.data() - path.data())));
    if (!parent)
        return false;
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

void RegistryTree::SetValue(std::string_view path, const RegistryValue& value) {
    Key& key = Make(path);
    for (RegistryValue& v : key.values) {
        if (SameRegistryName(v.name, value.name)) {
            v.type = value.type;
            v.data = value.data;
            v.number = value.number;
            return;
        }
    }
    key.values.push_back(value);
}

void RegistryTree::SetString(std::string_view path, std::string_view name, std::string_view text) {
    SetValue(path, RegistryValue{std::string(name), RegistryType::String, std::string(text), 0});
}

void RegistryTree::SetNumber(std::string_view path, std::string_view name, uint32_t number) {
    SetValue(path, RegistryValue{std::string(name), RegistryType::Number, std::string(), number});
}

void RegistryTree::SetBytes(std::string_view path, std::string_view name, std::string_view bytes) {
    SetValue(path, RegistryValue{std::string(name), RegistryType::Bytes, std::string(bytes), 0});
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
