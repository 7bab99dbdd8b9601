// kvcSectionList: the ordered list of owned sections that the configuration manager keeps for
// its sections and every section keeps for its children.
#pragma once

#include <list>

namespace KV {

class kvcConfigSection;

class kvcSectionList {
public:
    kvcSectionList() = default;
    ~kvcSectionList() { clear(); }
    kvcSectionList(const kvcSectionList&) = delete;
    kvcSectionList& operator=(const kvcSectionList&) = delete;

    void append(kvcConfigSection* section);
    // Null when index is outside the list.
    kvcConfigSection* at(int index) const;
    // By identity; -1 for null or a section not in the list.
    int indexOf(const kvcConfigSection* section) const;
    // Takes the section out without destroying it; the caller owns it again.
    void remove(const kvcConfigSection* section);
    // Destroys every section.
    void clear();
    int count() const { return static_cast<int>(sections_.size()); }

    std::list<kvcConfigSection*>::const_iterator begin() const { return sections_.begin(); }
    std::list<kvcConfigSection*>::const_iterator end() const { return sections_.end(); }

private:
    std::list<kvcConfigSection*> sections_;
};

} // namespace KV
