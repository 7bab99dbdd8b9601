// kvcSectionList: owned section pointers in order.
#include "Configuration/kvSectionList.h"

#include "Configuration/kvConfigSection.h"

namespace KV {

// Keeps section pointers in the order they were appended, owning each until remove hands it back
// or clear deletes it. A section must therefore be appended only once.
void kvcSectionList::append(kvcConfigSection* section)
{
    sections_.push_back(section);
}

kvcConfigSection* kvcSectionList::at(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    // std::list has no random access, so index 2 takes two steps from the front.
    auto position = sections_.begin();
    for (int step = 0; step < index; ++step)
        ++position;
    return *position;
}

int kvcSectionList::indexOf(const kvcConfigSection* section) const
{
    if (section == nullptr)
        return -1;
    int index = 0;
    for (const kvcConfigSection* candidate : sections_) {
        if (candidate == section)
            return index;
        ++index;
    }
    return -1;
}

void kvcSectionList::remove(const kvcConfigSection* section)
{
    for (auto position = sections_.begin(); position != sections_.end(); ++position) {
        if (*position == section) {
            // The erase invalidates position, so the loop must end here; an unlisted section
            // leaves the list unchanged.
            sections_.erase(position);
            return;
        }
    }
}

void kvcSectionList::clear()
{
    // Taken out first, so a destructor that looks at the list sees it empty.
    std::list<kvcConfigSection*> sections;
    // The swap leaves sections_ empty before the first delete.
    sections.swap(sections_);
    for (kvcConfigSection* section : sections)
        delete section;
}

} // namespace KV
