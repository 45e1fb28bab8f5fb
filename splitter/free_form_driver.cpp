// The free-form driver: the scanner tells where each unit's file begins,
// and the bytes go over unchanged. The bytes after the scanner's committed
// point are pending: they may still go to the unit before or to the next
// one. They stay in the source's buffer while they are few; beyond that a
// seekable source is read again where they stand, and any other source has
// them copied to the spill file, so that no line is ever held whole in
// memory.

#include "free_form_driver.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "free_form/scanner.hpp"
#include "output_name.hpp"
#include "recordio.hpp"
#include "unit_listing.hpp"
#include "text_field.hpp"

namespace splitter {
namespace {

using recordio::OUTPUT_UNIT;
using recordio::SOURCE_UNIT;
using recordio::SPILL_UNIT;

// Pending bytes are kept in the source's buffer up to this share of it.
constexpr std::size_t KEPT_SHARE = 4;

// Bytes read again from the source or the spill file pass through here.
char reread_buffer[1 << 16];

class FreeFormPass final : public free_form::EventSink {
 public:
  FreeFormPass(RunState& run, const FreeSource& source) : EventSink(this), run_(run), source_(source) {}

  std::uint64_t run_pass() {
    seekable_ = recordio::unit_seekable(SOURCE_UNIT);
    std::size_t capacity = recordio::window_capacity(SOURCE_UNIT);
    std::size_t keep = 0;
    for (;;) {
      recordio::ByteWindow window = recordio::read_bytes(SOURCE_UNIT, keep);
      window_ = window.bytes;
      window_base_ = scanned_ - (window.length - window.fresh);
      // A source that cannot be read to its end has been reported; what
      // is not yet delivered stays where it is, in the source.
      source_failed_ = window.failed;
      if (source_failed_ || window.fresh == 0) break;
      scanner_.feed(window.bytes + (window.length - window.fresh), window.fresh, *this);
      if (scanner_.out_of_memory()) recordio::memory_exhausted();
      scanned_ += window.fresh;
      deliver(scanner_.committed());
      if (source_failed_) break;
      keep = bytes_to_keep(capacity);
    }
    if (source_failed_) {
      // A run would have written the unit's lines given to it so far.
      listed_.finish(scanner_.committed_lines(), source_.shown_name, put_listing_piece, nullptr);
      close_all();
      return scanner_.units();
    }
    scanner_.finish(*this);
    listed_.finish(scanner_.lines(), source_.shown_name, put_listing_piece, nullptr);
    if (scanner_.units() > 0) {
      // The source's close leaves its buffer as it stands.
      deliver(scanned_, true);
      if (self_named_ && !source_failed_) settle_self_named(true);
    }
    // What is reported from here on shows the read that met the end.
    recordio::note_line_read(SOURCE_UNIT, true);
    close_all();
    return scanner_.units();
  }

  void close_all() {
    recordio::close(SOURCE_UNIT, false);
    recordio::close(OUTPUT_UNIT, false);
    // What the spill file held has been read back or goes nowhere: its
    // close can lose no byte of an output.
    recordio::close(SPILL_UNIT, true);
  }

  void on_unit_start(const free_form::UnitStart& start) {
    // A unit named as its source has no output, so nothing is lent before
    // its settling.
    deliver(start.boundary, true);
    if (source_failed_) return;
    if (self_named_) settle_self_named(false);
    // A failure of the close shows the state of the header line's read.
    if (has_output_) recordio::note_line_read(SOURCE_UNIT, false);
    recordio::close(OUTPUT_UNIT, false);
    has_output_ = false;
    listed_.finish(start.boundary_line - 1, source_.shown_name, put_listing_piece, nullptr);
    run_.unit_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(run_.unit_count) + 1u);
    std::string_view extension = source_.extension;
    char numbered_stem[NUMBERED_STEM_LENGTH];
    FreeStem stem = free_output_stem(start.name, start.name_length, run_.unit_count, extension.size(), numbered_stem);
    numbered_ = stem.numbered;
    if (numbered_) recordio::note_numbered_name_write();
    // No unit replaces another written in this run: a name written before
    // gets its next suffix. The name is noted whether or not this run
    // writes the unit, so that names come out as in a full run.
    const char* name = run_.written.name_for(stem.text, stem.length, extension.data(), extension.size(), &output_length_);
    if (name != nullptr && output_length_ > LONGEST_OUTPUT_NAME && !numbered_) {
      // Its suffix makes the name too long for a file: the unit is
      // nameless after all.
      stem = free_output_stem(start.name, 0, run_.unit_count, extension.size(), numbered_stem);
      numbered_ = true;
      recordio::note_numbered_name_write();
      name = run_.written.name_for(stem.text, stem.length, extension.data(), extension.size(), &output_length_);
    }
    if (name == nullptr || !run_.written.note_written()) recordio::memory_exhausted();
    std::memcpy(output_name_, name, output_length_);
    output_name_[output_length_] = '\0';
    // A unit not selected, or only listed, is read all the same, and its
    // bytes go nowhere. A unit whose name is too long for its file is
    // nameless here too: only its file's name picks it.
    selected_ = run_.selection.selects_every_unit() ||
                run_.selection.selects(numbered_ ? std::string_view() : std::string_view(start.name, start.name_length),
                                       std::string_view(output_name_, output_length_));
    if (selected_ && run_.list) {
      listed_.start(std::string_view(output_name_, output_length_), start.kind, start.boundary_line);
      return;
    }
    if (!selected_) return;
    // Its first bytes were pending when the spill file failed.
    if (lost_error_ != 0) report_lost();
    // A unit named as its own source may be the only one: the source then
    // already is its file, so nothing is written until that is known. Only
    // a source that keeps its bytes can be a file already split: what a
    // FIFO gave is gone. Only a name that exists can be the source, and the
    // connection looks at an existing name anyway, so it is asked first;
    // any other failure is reported by connecting again, as a connection
    // reports it.
    int refused = recordio::connect(output_request(true));
    if (refused == recordio::OUTPUT_IS_SOURCE && seekable_ && recordio::names_file_of(SOURCE_UNIT, output_name_)) {
      self_named_ = true;
      return;
    }
    if (refused != 0) recordio::connect(output_request(false));
    echo();
    // Written from here on, as a fixed-form unit is from its header line
    // after its echo: a file from before the run is then cut back to what
    // the unit wrote however the run ends, also where no byte of it comes
    // (a unit without lines) or none has come yet (its held lines being
    // read again when a signal or a failure ends the run).
    recordio::begin_writing(OUTPUT_UNIT);
    has_output_ = true;
  }

  void on_end_missing(const free_form::MissingEnd& missing) {
    if (!selected_ || source_failed_) return;
    const free_form::UnitStart& start = *missing.start;
    char line[64];
    int number = std::snprintf(line, sizeof line, ":%llu: unit '",
                               static_cast<unsigned long long>(start.statement_line));
    // A warning names a unit by its name, or by its file's when it has none.
    std::string_view shown = numbered_ ? std::string_view(output_name_, output_length_)
                                       : std::string_view(start.name, start.name_length);
    warn({std::string_view(line, static_cast<std::size_t>(number)), shown, "' has no END statement\n"});
  }

 private:
  recordio::ConnectRequest output_request(bool error_return) const {
    return {.unit = OUTPUT_UNIT,
            .name = output_name_,
            .length = static_cast<int>(output_length_),
            .status = recordio::Status::Unknown,
            .role = recordio::Role::Output,
            .error_return = error_return};
  }

  void echo() { recordio::value_write(recordio::PRINT_UNIT, output_name_, output_length_); }

  // The unit named as its source: alone in it, it is complete as the source
  // stands; with others, its output is refused as any output that would
  // overwrite a source.
  void settle_self_named(bool at_end) {
    self_named_ = false;
    if (at_end && scanner_.units() == 1) {
      echo();
      return;
    }
    recordio::connect(output_request(false));
  }

  // A warning about the source: its name as a terminal may show it, then
  // the pieces.
  void warn(std::initializer_list<std::string_view> pieces) {
    char text[1024];
    std::size_t length = 0;
    for (std::string_view piece : pieces) {
      std::size_t room = sizeof text - length;
      std::size_t n = piece.size() < room ? piece.size() : room;
      if (n > 0) std::memcpy(text + length, piece.data(), n);
      length += n;
    }
    recordio::write_message("unitsplit: ", source_.shown_name, std::string_view(text, length));
  }

  // Bytes before `upto` that are not yet delivered go to the current
  // unit's file (or nowhere when it has none to take them). When the unit
  // is `closing` next, its last bytes are lent where they stand, in the
  // window or the buffer of bytes read again, which neither changes before
  // the close.
  void deliver(std::uint64_t upto, bool closing = false) {
    if (upto <= delivered_ || source_failed_) return;
    if (lost_error_ != 0) {
      // Bytes pending when the spill file failed are wanted, as in a run
      // that writes every unit, where the failure ends it with none of them
      // written; or they go nowhere, and once the last of those it could
      // not keep has gone, it may be used again.
      if (has_output_) report_lost();
      if (upto >= window_base_) lost_error_ = 0;
    }
    if (has_output_) {
      // The part that left the buffer first, from where it is kept.
      while (delivered_ < upto && delivered_ < window_base_) {
        std::uint64_t end = upto < window_base_ ? upto : window_base_;
        std::size_t count = end - delivered_ < sizeof reread_buffer ? static_cast<std::size_t>(end - delivered_)
                                                                    : sizeof reread_buffer;
        if (seekable_ ? !recordio::reread_bytes(SOURCE_UNIT, delivered_, reread_buffer, count)
                      : !recordio::reread_bytes(SPILL_UNIT, delivered_ - spill_from_, reread_buffer, count)) {
          // Reported: the rest of the source is passed over, as after a
          // failed read, and what is not delivered stays in it.
          source_failed_ = true;
          return;
        }
        delivered_ += count;
        if (closing && delivered_ == upto)
          recordio::write_last_bytes(OUTPUT_UNIT, reread_buffer, count);
        else
          recordio::write_bytes(OUTPUT_UNIT, reread_buffer, count);
      }
      if (delivered_ < upto) {
        const char* bytes = window_ + (delivered_ - window_base_);
        std::size_t count = static_cast<std::size_t>(upto - delivered_);
        if (closing)
          recordio::write_last_bytes(OUTPUT_UNIT, bytes, count);
        else
          recordio::write_bytes(OUTPUT_UNIT, bytes, count);
      }
    }
    delivered_ = upto;
  }

  // How many of the window's last bytes the next read keeps: the pending
  // ones while they are few and all still in the window; otherwise none,
  // and a source without positions copies them to the spill file first.
  std::size_t bytes_to_keep(std::size_t capacity) {
    std::uint64_t pending = scanned_ - delivered_;
    // A listing writes no unit's bytes: none is kept, none spilled.
    if (pending == 0 || run_.list) return 0;
    if (delivered_ >= window_base_ && pending <= capacity / KEPT_SHARE) return static_cast<std::size_t>(pending);
    if (!seekable_) spill(delivered_ > window_base_ ? delivered_ : window_base_);
    return 0;
  }

  // With only some units selected, the pending bytes may go to a unit
  // that is not written, and a spill file that fails is reported only when
  // a written one wants them (report_lost); until then the bytes after it
  // are only counted.
  void spill(std::uint64_t from) {
    if (lost_error_ != 0) return;
    const bool defer = !run_.selection.selects_every_unit();
    if (!spill_open_) {
      if (int error = recordio::spill_open(SPILL_UNIT, spill_directory(), defer)) {
        lose(error, true);
        return;
      }
      spill_open_ = true;
    }
    // Once everything it held has gone over, the spill file starts again
    // from its first byte.
    if (delivered_ >= spill_to_) spill_from_ = spill_to_ = from;
    std::size_t count = static_cast<std::size_t>(scanned_ - from);
    if (int error =
            recordio::spill_write(SPILL_UNIT, spill_to_ - spill_from_, window_ + (from - window_base_), count, defer)) {
      lose(error, false);
      return;
    }
    spill_to_ += count;
  }

  const char* spill_directory() const {
    return source_.output_directory.empty() ? "." : source_.output_directory.data();
  }

  // Everything the spill file holds is pending, so it is of no use once a
  // byte is lost: it gives back its room, which an output may want.
  void lose(int error, bool at_open) {
    lost_error_ = error;
    lost_at_open_ = at_open;
    if (!at_open) recordio::spill_discard(SPILL_UNIT);
  }

  [[noreturn]] void report_lost() { recordio::spill_report(SPILL_UNIT, spill_directory(), lost_error_, lost_at_open_); }

  RunState& run_;
  const FreeSource& source_;
  free_form::Scanner scanner_;
  bool seekable_ = false;
  bool has_output_ = false;
  bool self_named_ = false;
  bool spill_open_ = false;
  // The spill file failed (its errno; 0 while it has not), at its opening
  // or at a write: the bytes pending then and after are kept nowhere.
  int lost_error_ = 0;
  bool lost_at_open_ = false;
  // Reading the source again failed: nothing more of it is read or written.
  bool source_failed_ = false;
  // The unit that began last is selected; it is listed, from its first line.
  bool selected_ = true;
  PendingListing listed_;
  // Source offsets: bytes scanned, bytes delivered (or decided), the first
  // byte in the window, and the stretch the spill file holds.
  std::uint64_t scanned_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint64_t window_base_ = 0;
  std::uint64_t spill_from_ = 0;
  std::uint64_t spill_to_ = 0;
  const char* window_ = nullptr;
  // The file name of the unit that began last.
  char output_name_[chars::NAME_WIDTH + 16] = {};
  std::size_t output_length_ = 0;
  // The unit that began last has its numbered name.
  bool numbered_ = false;
};

}  // namespace

std::uint64_t split_free_source(RunState& run, const FreeSource& source) {
  FreeFormPass pass(run, source);
  return pass.run_pass();
}

}  // namespace splitter
