/*
 * Decodes the owner code stored for a page in the verdict's page_values into a page_owner: nobody,
 * pointer map, free list, or a tree or overflow page with its tree index.
 */
#include "sqlite_format/tree_verdict.h"

page_owner database_verdict::owner_of(std::uint64_t page) const {
    page_owner owner;
    const std::uint32_t code = owners.get(page);
    if (code == kOwnerNobody) return owner;
    if (code == kOwnerPointerMap) {
        owner.what = page_owner::kind::pointer_map;
        return owner;
    }
    if (code == kOwnerFreeList) {
        owner.what = page_owner::kind::free_list;
        return owner;
    }
    owner.what = (code & kOwnerOverflow) != 0 ? page_owner::kind::overflow : page_owner::kind::tree;
    // The overflow bit is cleared first, so code 3 and 0x80000003 both give tree 0, while
    // kOwnerFirstTree (2) gives -1, the schema table.
    owner.tree = static_cast<int>((code & ~kOwnerOverflow) - kOwnerFirstTree) - 1;
    return owner;
}
