#pragma once
// The control-section name on an edge of a mesh triangle. Nearly every edge
// carries none and the few names in a model repeat on many edges, so the name
// is kept as a pointer to one shared copy of its text (none for the empty
// name): a triangle's three names cost three pointers instead of three
// strings. It is assigned, read, compared and printed like the text itself.
//
// The shared copies live as long as the program; the table that holds them
// is not guarded against use from several threads at once.

#include <cstddef>
#include <iosfwd>
#include <string>

class EdgeName {
public:
    EdgeName() = default;
    EdgeName(const std::string& text) : text_(share(text)) {}
    EdgeName(const char* text) : text_(share(std::string(text))) {}
    EdgeName& operator=(const std::string& text)
    {
        text_ = share(text);
        return *this;
    }
    EdgeName& operator=(const char* text) { return *this = std::string(text); }

    const std::string& str() const { return text_ != nullptr ? *text_ : emptyText(); }
    operator const std::string&() const { return str(); }
    bool empty() const { return text_ == nullptr; }
    std::size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }
    void clear() { text_ = nullptr; }

    // Equal texts share one copy.
    friend bool operator==(const EdgeName& a, const EdgeName& b) { return a.text_ == b.text_; }
    friend bool operator!=(const EdgeName& a, const EdgeName& b) { return a.text_ != b.text_; }

private:
    // The shared copy of text; null for the empty text.
    static const std::string* share(const std::string& text);
    static const std::string& emptyText();

    const std::string* text_ = nullptr;
};

inline bool operator==(const EdgeName& a, const std::string& b) { return a.str() == b; }
inline bool operator==(const std::string& a, const EdgeName& b) { return a == b.str(); }
inline bool operator==(const EdgeName& a, const char* b) { return a.str() == b; }
inline bool operator==(const char* a, const EdgeName& b) { return a == b.str(); }
inline bool operator!=(const EdgeName& a, const std::string& b) { return !(a == b); }
inline bool operator!=(const std::string& a, const EdgeName& b) { return !(a == b); }
inline bool operator!=(const EdgeName& a, const char* b) { return !(a == b); }
inline bool operator!=(const char* a, const EdgeName& b) { return !(a == b); }
inline bool operator<(const EdgeName& a, const EdgeName& b) { return a.str() < b.str(); }

std::ostream& operator<<(std::ostream& out, const EdgeName& name);
