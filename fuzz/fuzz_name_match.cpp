// name_match against a small model of the pattern rules.
//
// Input: part 0 is the pattern, part 1 the name (each up to its first zero
// byte, as the library reads it).
//
// The model reads the pattern as tokens: a star (which only marks that at
// least one name character is passed over before the next token), one
// character of any kind, a run of digits, and one literal character (a
// doubled `#` is the literal `#`); letters A to Z fold on both sides. A
// star takes the shortest run that lets the next token match and never goes
// back. Besides the model: the case of the letters A to Z never matters,
// and a pattern without `*`, `?` and `#` matches exactly the names equal to
// it but for that case.
#include "fuzz/support.h"
#include "lib/dirfuns.h"

#include <string>
#include <vector>

namespace {

enum token_kind { STAR, ANY, DIGITS, LITERAL };

struct token {
    token_kind kind;
    char c;
};

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The pattern as tokens, each with the pattern position it starts at.
std::vector<token> tokens_of(const std::string& pattern) {
    std::vector<token> out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '*') {
            out.push_back({STAR, 0});
        } else if (c == '?') {
            out.push_back({ANY, 0});
        } else if (c == '#' && i + 1 < pattern.size() && pattern[i + 1] == '#') {
            out.push_back({LITERAL, '#'});
            ++i;
        } else if (c == '#') {
            out.push_back({DIGITS, 0});
        } else {
            out.push_back({LITERAL, fold(c)});
        }
    }
    return out;
}

// The rules as stated: a token is taken only while the name has characters
// left; the name matches when every token was taken and the name is used
// up, or a star is still pending.
bool model_match(const std::string& pattern, const std::string& name_text) {
    std::vector<token> tokens = tokens_of(pattern);
    std::string name;
    for (char c : name_text)
        name += fold(c);
    std::size_t t = 0, n = 0;
    bool star = false;
    while (t < tokens.size() && n < name.size()) {
        const token& k = tokens[t++];
        switch (k.kind) {
        case STAR:
            star = true;
            break;
        case ANY:
            ++n;
            break;
        case DIGITS:
            if (star) {
                if (is_digit(name[n]))
                    return false;
                while (n < name.size() && !is_digit(name[n]))
                    ++n;
                if (n == name.size())
                    return false;
                star = false;
            } else if (!is_digit(name[n])) {
                return false;
            }
            while (n < name.size() && is_digit(name[n]))
                ++n;
            break;
        case LITERAL:
            if (star) {
                if (name[n] == k.c)
                    return false;
                std::size_t at = name.find(k.c, n);
                if (at == std::string::npos)
                    return false;
                n = at + 1;
                star = false;
            } else {
                if (name[n] != k.c)
                    return false;
                ++n;
            }
            break;
        }
    }
    return t == tokens.size() && (n == name.size() || star);
}

std::string swap_case(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool equal_but_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_parts input = fuzz_split(data, size);
    std::string pattern = input.at(0).c_str();
    std::string name = input.at(1).c_str();
    int got = name_match(pattern.c_str(), name.c_str());
    if (got != 0 && got != 1)
        fuzz_fail("name_match gives neither 0 nor 1");
    std::string detail = "pattern \"" + fuzz_escaped(pattern) + "\" name \"" + fuzz_escaped(name) +
                         "\" gives " + std::to_string(got);
    if (got != (model_match(pattern, name) ? 1 : 0))
        fuzz_fail("name_match differs from the model of the pattern rules", detail);
    if (name_match(swap_case(pattern).c_str(), name.c_str()) != got ||
        name_match(pattern.c_str(), swap_case(name).c_str()) != got)
        fuzz_fail("the case of the letters A to Z changes what name_match gives", detail);
    if (pattern.find_first_of("*?#") == std::string::npos &&
        got != (equal_but_case(pattern, name) ? 1 : 0))
        fuzz_fail("a pattern without wildcards does not match exactly its own name", detail);
    return 0;
}
