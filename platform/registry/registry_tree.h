#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The three kinds of value the store keeps.
enum class RegistryType : uint8_t { String, Number, Bytes };

struct RegistryValue {
    std::string name;  // as first written
    RegistryType type = RegistryType::String;
    std::string data;  // String: the text; Bytes: the bytes; unused for Number
    uint32_t number = 0;

    bool operator==(const RegistryValue&) const = default;
};

// The deepest key the store holds, counted in names below the root. Our keys
// are four to six deep; the limit keeps the recursion of copying, comparing
// and freeing a tree shallow, and since every key line of the text form
// repeats its whole path, it also keeps a chain of keys from writing a
// store quadratic in its depth.
inline constexpr std::size_t kMaxRegistryKeyDepth = 64;
// The longest key name: the system registry's own limit, so no key the
// program could ever have made is refused. With the depth limit it bounds a
// key line to 64 names.
inline constexpr std::size_t kMaxRegistryKeyNameLength = 255;

// True when the store can hold a key at path: at most kMaxRegistryKeyDepth
// names, none longer than kMaxRegistryKeyNameLength.
bool RegistryKeyPathFits(std::string_view path);

// The whole content of one store (one root) in memory: a tree of keys, each
// with its values. Key paths are relative to the root, separated by "\" or
// "/"; empty segments are ignored, so "" names the root itself. Key and value
// names are matched without case (A to Z folded) and keep the case they were
// first written with. Values and subkeys keep the order they were made in.
class RegistryTree {
public:
    bool KeyExists(std::string_view path) const;
    // Makes the key and its missing parents; true when the key was new.
    // False, making nothing, when the path does not fit (RegistryKeyPathFits).
    bool CreateKey(std::string_view path);
    // Removes the key with all its subkeys and values; false when it is
    // missing. The root itself cannot be removed, only emptied.
    bool DeleteKeyTree(std::string_view path);

    // Null when the key or the value is missing.
    const RegistryValue* FindValue(std::string_view path, std::string_view name) const;
    // Each true only when the value exists with that type.
    bool GetString(std::string_view path, std::string_view name, std::string& text) const;
    bool GetNumber(std::string_view path, std::string_view name, uint32_t& number) const;
    bool GetBytes(std::string_view path, std::string_view name, std::string& bytes) const;

    // Each makes the key when needed and replaces a value of the same name
    // (whatever its type), keeping the name's first spelling. False, changing
    // nothing, when the path does not fit.
    bool SetString(std::string_view path, std::string_view name, std::string_view text);
    bool SetNumber(std::string_view path, std::string_view name, uint32_t number);
    bool SetBytes(std::string_view path, std::string_view name, std::string_view bytes);
    bool SetValue(std::string_view path, const RegistryValue& value);
    // False when the key or the value is missing.
    bool DeleteValue(std::string_view path, std::string_view name);

    // Empty when the key is missing.
    std::vector<RegistryValue> Values(std::string_view path) const;
    std::vector<std::string> Subkeys(std::string_view path) const;

    // Visits every key depth first, parents before children, with its full
    // path (segments joined by "\") and its values.
    template <typename F>
    void ForEachKey(F&& visit) const { Walk(root_, std::string(), visit); }

    bool operator==(const RegistryTree&) const = default;

private:
    // Orders names as the store matches them, without case.
    struct FoldedLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    // A name to its place in the ordered list beside it, so that finding one
    // among many siblings does not read them all.
    using NameIndex = std::map<std::string, std::size_t, FoldedLess>;

    struct Key {
        std::string name;
        std::vector<RegistryValue> values;
        std::vector<Key> subkeys;
        NameIndex value_index;
        NameIndex subkey_index;

        // The indexes follow from the lists.
        bool operator==(const Key& other) const {
            return name == other.name && values == other.values && subkeys == other.subkeys;
        }
    };

    const Key* Find(std::string_view path) const;
    Key* Find(std::string_view path);
    // Null when the path does not fit; created tells whether the key is new.
    Key* Make(std::string_view path, bool* created = nullptr);

    // Walks at most kMaxRegistryKeyDepth deep: no deeper key is ever made.
    template <typename F>
    static void Walk(const Key& key, const std::string& path, F& visit) {
        visit(path, key.values);
        for (const Key& sub : key.subkeys)
            Walk(sub, path.empty() ? sub.name : path + "\\" + sub.name, visit);
    }

    Key root_;
};

// Case-insensitive name comparison of the store (A to Z folded only).
bool SameRegistryName(std::string_view a, std::string_view b);
// The segments of a key path, empty ones dropped.
std::vector<std::string_view> SplitRegistryPath(std::string_view path);

namespace registry_testing {
// Name comparisons made by RegistryTree's lookups on this thread so far, for
// tests that show a lookup does not grow with the number of siblings.
std::size_t NameComparisons();
}  // namespace registry_testing

}  // namespace platform
