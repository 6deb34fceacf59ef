// What the carver walks whole of a database state because no sound link of that state reaches it: the
// pages the tree check's owners (page_claims.h) leave to nobody, that no overflow chain of any tree's cell
// reaches and that the format does not set aside, each where the state's bytes of it lie (the main file,
// or the log's committed frame of it); and the free list's pages as the check read them (the carver's free
// pages: a page a damaged free list names that a tree keeps is none of them).
#pragma once

#include <cstdint>
#include <vector>

#include "sqlite_format/page_claims.h"
#include "sqlite_format/tree_verdict.h"

class database_source;
enum class database_view : std::uint8_t;

struct state_reach {
    std::vector<std::uint64_t> main;  // main-file offsets of the pages no walk reaches whose bytes lie there
    std::vector<std::uint64_t> frames;  // log offsets of the committed frames that hold such pages
    std::vector<std::uint64_t> free;    // main-file offsets of the free list's pages whose bytes lie there
    std::uint64_t pages = 0;            // the pages judged
};

// The verdict of the tree check of view `view` of `source` where no run checked it (a carve of a path, a run
// whose schema cannot be read): every tree the view's schema table names, found by its root page alone
// (whatever the header says of the texts' encoding), each as a tree no form reads. 1 when it ran; 0 when the
// view has no bytes or page size, or its page 1 is no b-tree page. Memory that runs out is thrown.
int check_unread_trees(database_verdict& out, const database_source& source, database_view view,
                       unsigned threads = 0);

// The reach of the state `verdict` judged (its view) in `source`, from its owners. Every tree page is read in
// page order for its cells' overflow chains, each followed while its pages are nobody's and read as no b-tree
// page; a page a walk took unread that reads as no b-tree page counts as unreached. Pages the state reads
// from a hot journal's page images are none of its main-file pages (the journal's images are walked whole). 1
// when it ran, 0 when the view has no bytes or page size, or its page 1 is no b-tree page. Memory that runs
// out is thrown.
int reach_state(state_reach& out, const database_source& source, const database_verdict& verdict);
