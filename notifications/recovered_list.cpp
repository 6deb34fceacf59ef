/*
 * Holds recovered notifications until they are printed, most of them as small references into
 * carved files that are decoded again on demand, and the rest as whole records. A caller numbers a
 * file with file_index and a schema with schema_index, then pushes a reference carrying those
 * numbers; push_back stores a whole record instead, and append merges two lists by shifting the
 * other list's numbers past its own. record() builds a recovered_reader when first asked. The
 * reader copies the schemas, reads the bytes through a window over one file, decodes them and runs
 * fill_recovered_notification on its own copy of the schema, so the rebuilt record is filled the
 * same way as the first one. Every change to the references, the schemas or the whole list drops
 * that reader.
 */
#include "notifications/recovered_list.h"

#include <algorithm>
#include <utility>

#include "io/fileio.h"

namespace {

// Bytes read at once when a record is decoded again: the records of one walk come in file order, so one read
// serves the records of many pages.
constexpr std::uint32_t kReadWindow = 128 * 1024;

// The same schema as the sorting left it: the same fields, field map, mask and column count, and the same
// texts a record is stamped with.
bool same_schema(const table_schema& a, const table_schema& b) {
    if (a.column_mask != b.column_mask || a.column_count != b.column_count || a.field_map != b.field_map ||
        a.signature_digest_text != b.signature_digest_text || a.fields.size() != b.fields.size())
        return false;
    // Fields are compared in order, so the same fields in another order count as a different
    // schema; the defaults are not compared.
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        const table_field& x = a.fields[i];
        const table_field& y = b.fields[i];
        if (x.present != y.present || x.column_bit != y.column_bit || x.name != y.name) return false;
    }
    return true;
}

}  // namespace

const std::string& schema_signature::of(const table_schema& schema) {
    // The text is worked out again only when nothing is cached or the mask or field count differs,
    // so a schema whose other parts change while these two stay the same gets the cached text
    // back.
    if (!known_ || mask_ != schema.column_mask || fields_ != schema.fields.size()) {
        text_ = schema_signature_text(schema);
        mask_ = schema.column_mask;
        fields_ = schema.fields.size();
        known_ = true;
    }
    return text_;
}

added_columns::added_columns(const table_schema& live) {
    // When defaults are given but do not pair up with the fields, bits_ stays empty and past()
    // then returns false for every mask.
    if (!live.defaults.empty() && live.defaults.size() != live.fields.size()) return;
    for (std::size_t i = 0; i < live.fields.size(); ++i) {
        // A field the tool does not read takes bit 0, which neither loop of past() accepts as a
        // column.
        bits_.push_back(live.fields[i].present != 0 ? live.fields[i].column_bit : 0);
        values_.push_back(live.defaults.empty() ? std::string() : live.defaults[i]);
    }
}

bool added_columns::past(std::uint64_t mask, std::uint64_t& fill_mask,
                         std::vector<const std::string*>& values) const {
    fill_mask = 0;
    values.clear();
    std::size_t j = 0;
    // rest & (~rest + 1) isolates the lowest set bit, so the mask's bits are matched low to high
    // against bits_. For example, with bits_ {1,2,4,0,16}, mask 3 passes with j ending at 2, while
    // mask 5 fails at j=1 because 4 != 2.
    for (std::uint64_t rest = mask; rest != 0; rest &= rest - 1, ++j) {
        // The record's columns in order are the table's first ones, each read by the tool.
        if (j >= bits_.size() || bits_[j] == 0 || bits_[j] != (rest & (~rest + 1))) return false;
    }
    // Continuing the example, mask 3 gives fill_mask 4|16 = 20 and two values, those of columns 2
    // and 4; column 3 is skipped for its bit of 0.
    for (; j < bits_.size(); ++j) {
        if (bits_[j] == 0 || (mask & bits_[j]) != 0) continue;
        fill_mask |= bits_[j];
        values.push_back(&values_[j]);
    }
    // Both outputs were reset first, so a false result always leaves them empty.
    return !values.empty();
}

bool fill_recovered_record(sqlite_metadata& record, const recovered_record& row, std::uint64_t mask,
                           std::uint32_t kind, table_schema& schema, schema_signature& signature,
                           const added_columns* added) {
    // This runs first because it prepares the schema's field map, which the fill below and the
    // signature both rely on.
    if (!populate_record_from_row(record, row, true, schema)) return false;
    std::uint64_t fill_mask = 0;
    std::vector<const std::string*> values;
    // Only a row with a whole header that is not truncated is known to end where its columns end,
    // so only such a row takes the added values.
    if (added != nullptr && row.prefix_flag == 0 && row.truncated == 0 &&
        added->past(mask, fill_mask, values)) {
        // The columns past its end, in column order, as the library gives them (an empty text as NULL).
        std::vector<char*> texts;
        std::vector<unsigned> sizes;
        for (const std::string* v : values) {
            texts.push_back(v->empty() ? nullptr : const_cast<char*>(v->data()));
            sizes.push_back(static_cast<unsigned>(v->size()));
        }
        const int count = static_cast<int>(texts.size());
        (void)record.populate_record(count, texts.data(), sizes, true, record.record_offset, fill_mask, count,
                                     record.source_code());
    }
    // The signature of the schema as filling prepared it.
    set_metadata_from_row_artifact(record, row, mask, kind, schema, signature.of(schema));
    return true;
}

bool fill_recovered_notification(notification_record& record, const recovered_record& row, std::uint64_t mask,
                                 table_schema& schema, schema_signature& signature,
                                 const added_columns* added) {
    if (!fill_recovered_record(record, row, mask, kTableNotification, schema, signature, added)) return false;
    // A recovered notification takes its rowid as its Order.
    record.order = row.rowid;
    return true;
}

recovered_notifications::recovered_notifications() = default;
recovered_notifications::~recovered_notifications() = default;
recovered_notifications::recovered_notifications(recovered_notifications&&) noexcept = default;
recovered_notifications& recovered_notifications::operator=(recovered_notifications&&) noexcept = default;

// added_ is kept, so the table's added columns survive a clear.
void recovered_notifications::clear() {
    blocks_.clear();
    size_ = 0;
    whole_.clear();
    files_.clear();
    schemas_.clear();
    last_schema_ = 0;
    last_file_ = 0;
    reader_.reset();
}

// For example, with kBlock 4096, i = 5000 is slot 904 of block 1.
recovered_reference& recovered_notifications::at(std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }

const recovered_reference& recovered_notifications::reference(std::size_t i) const {
    return blocks_[i / kBlock][i % kBlock];
}

void recovered_notifications::push_reference(const recovered_reference& reference) {
    // The reader reads this list, so it is dropped and a later record() builds it again.
    reader_.reset();
    // A new block is allocated only when every slot is used; blocks never move, so a reference
    // keeps its address as the list grows.
    if (size_ == blocks_.size() * kBlock) blocks_.emplace_back(new recovered_reference[kBlock]);
    at(size_) = reference;
    ++size_;
}

void recovered_notifications::push_back(notification_record record) {
    recovered_reference r;
    // For a whole record, offset is its index in whole_ and not a file position.
    r.file = kWholeRecord;
    r.offset = whole_.size();
    whole_.push_back(std::move(record));
    push_reference(r);
}

std::uint32_t recovered_notifications::file_index(const std::shared_ptr<carved_files>& files,
                                                  uni::fileio& file) {
    // Files are matched by address, and the last hit is tried first because consecutive references
    // usually come from one file.
    if (last_file_ < files_.size() && files_[last_file_].file == &file) return last_file_;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (files_[i].file == &file) return last_file_ = static_cast<std::uint32_t>(i);
    }
    // The path is chosen by which member of the carve the file is; any file that is neither main
    // nor journal is named by the companion path.
    const std::string& path = &file == &files->main      ? files->main_path
                              : &file == &files->journal ? files->journal_path
                                                         : files->companion_path;
    files_.push_back(file_entry{files, &file, path});
    return last_file_ = static_cast<std::uint32_t>(files_.size() - 1);
}

std::uint32_t recovered_notifications::schema_index(const table_schema& schema,
                                                    const std::string& signature) {
    const auto matches = [&](const schema_entry& e) {
        return e.signature == signature && same_schema(e.schema, schema);
    };
    if (last_schema_ < schemas_.size() && matches(schemas_[last_schema_])) return last_schema_;
    for (std::size_t i = 0; i < schemas_.size(); ++i) {
        if (matches(schemas_[i])) return last_schema_ = static_cast<std::uint32_t>(i);
    }
    // The reader holds a copy of the schemas, so a new schema makes it stale.
    reader_.reset();
    schemas_.push_back(schema_entry{schema, signature});
    return last_schema_ = static_cast<std::uint32_t>(schemas_.size() - 1);
}

void recovered_notifications::append(recovered_notifications&& other) {
    // The lists of one run are sorted against the same table.
    if (empty()) added_ = other.added_;
    // A list with no references may still hold registered files or schemas, and those must not be
    // overwritten by the move.
    if (empty() && files_.empty() && schemas_.empty()) {
        *this = std::move(other);
        other.clear();
        return;
    }
    // For example, with 3 files, 2 schemas and 10 whole records here, another list's reference to
    // file 1 and schema 0 becomes file 4 and schema 2, and its whole record at offset 5 becomes
    // offset 15.
    const std::uint32_t files = static_cast<std::uint32_t>(files_.size());
    const std::uint32_t schemas = static_cast<std::uint32_t>(schemas_.size());
    const std::uint64_t whole = whole_.size();
    for (file_entry& f : other.files_) files_.push_back(std::move(f));
    for (schema_entry& s : other.schemas_) schemas_.push_back(std::move(s));
    for (notification_record& n : other.whole_) whole_.push_back(std::move(n));
    reader_.reset();
    for (std::size_t i = 0; i < other.size_; ++i) {
        recovered_reference r = other.at(i);
        if (r.file == kWholeRecord) {
            r.offset += whole;
        } else {
            r.file += files;
            r.schema += schemas;
        }
        push_reference(r);
    }
    // A moved-from vector's state is not fixed by the standard, so clearing makes other plainly
    // empty along with its size_.
    other.clear();
}

bool recovered_notifications::record(std::size_t i, notification_record& out, std::string& why,
                                     std::string& where) {
    // The reader is kept between calls, so records read in file order can share one read window.
    if (!reader_) reader_ = std::make_unique<recovered_reader>(*this);
    return reader_->record(i, out, why, where);
}

recovered_reader::recovered_reader(const recovered_notifications& list)
    : list_(list), schemas_(list.schemas_) {
    // Each signature is seeded with the text stored for its schema, so of() returns it unchanged
    // unless filling alters the mask or field count.
    signatures_.reserve(schemas_.size());
    for (const recovered_notifications::schema_entry& e : schemas_)
        signatures_.emplace_back(e.schema, e.signature);
}

const std::uint8_t* recovered_reader::read(std::uint32_t file, std::uint64_t offset, std::uint32_t length) {
    if (window_file_ == file && offset >= window_offset_ && offset - window_offset_ <= window_length_ &&
        length <= window_length_ - (offset - window_offset_))
        return window_.data() + (offset - window_offset_);
    // The window is invalidated before reading, so a failed read does not leave old bytes
    // registered under this file.
    window_file_ = recovered_notifications::kWholeRecord;
    // As fileio::read_at reads: clipped to the size the file had when opened.
    const uni::fileio& f = *list_.files_[file].file;
    if (f.descriptor < 0 || offset >= f.file_size) return nullptr;
    // At least kReadWindow bytes are read, clipped to the file's end. For example, with a file
    // size of 1,000,000, offset 999,000 and length 200, want is 1000.
    const std::uint64_t want = std::min<std::uint64_t>(std::max(kReadWindow, length), f.file_size - offset);
    if (window_.size() < want) window_.resize(want);
    const std::uint32_t got = uni::read_shared(f, window_.data(), static_cast<std::uint32_t>(want), offset);
    window_file_ = file;
    window_offset_ = offset;
    window_length_ = got;
    // A short read still becomes the window, so later smaller requests inside it can be served
    // from it.
    return got >= length ? window_.data() : nullptr;
}

bool recovered_reader::record(std::size_t i, notification_record& out, std::string& why, std::string& where) {
    const recovered_reference& r = list_.reference(i);
    // A whole record is copied out and needs no file.
    if (r.file == recovered_notifications::kWholeRecord) {
        out = list_.whole_[r.offset];
        return true;
    }
    where = list_.files_[r.file].path;
    const std::uint8_t* bytes = read(r.file, r.offset, r.length);
    if (bytes == nullptr) {
        why = "its " + std::to_string(r.length) + " bytes cannot be read again";
        return false;
    }
    if (!decode_carved_record(decoded_, bytes, r.length, r.columns, true, r.texts, r.overflows) ||
        decoded_.values.size() != r.columns) {
        why = "it no longer decodes as it did";
        return false;
    }
    // The record the sorting made of the carved row: filled, stamped, its Order the rowid.
    row_.values.swap(decoded_.values);
    // The decoded buffers are swapped in rather than copied, and swapped back after filling so
    // decoded_ reuses their storage on the next decode.
    row_.column_flags.swap(decoded_.codes);
    row_.record_offset = r.offset;
    row_.rowid = r.rowid;
    row_.flags = r.source << kSourceShift;
    row_.carried = r.carried;
    row_.truncated = decoded_.truncated;
    // A header the walk had to guess (whole_header false) sets prefix_flag, which stops the
    // added-column fill.
    row_.prefix_flag = r.whole_header ? 0 : 1;
    // The record is reset and cleared because fill_recovered_record expects a new or
    // reset-and-cleared record.
    out.reset();
    out.clear();
    // The reader's own schema copy is prepared here, so the list's schemas are never altered and
    // readers do not share one.
    const bool filled = fill_recovered_notification(out, row_, r.mask, schemas_[r.schema].schema,
                                                    signatures_[r.schema], &list_.added_);
    row_.values.swap(decoded_.values);
    row_.column_flags.swap(decoded_.codes);
    if (!filled) why = "it is no longer taken as a notification";
    return filled;
}

std::size_t recovered_notifications::retained_bytes() const {
    // Whole blocks are counted, so 5000 references count as 8192 slots.
    std::size_t bytes = blocks_.size() * kBlock * sizeof(recovered_reference);
    for (const notification_record& n : whole_)
        bytes += sizeof n + n.type.capacity() + n.payload.capacity() + n.tag.capacity() + n.group.capacity() +
                 n.payload_type.capacity() + n.signature_text.capacity() +
                 n.signature_digest_text.capacity() + n.header_bytes.capacity();
    // File and schema entries are counted by their struct size only; their paths and schema
    // contents are not added.
    bytes += files_.size() * sizeof(file_entry) + schemas_.size() * sizeof(schema_entry);
    return bytes;
}
