// The driver of io/pieces.hpp: large inputs converted a piece at a time on
// several cores, with exactly the bytes, messages and counts of one run of
// the loop over the whole input.
//
// The calling thread reads standard input into a fixed ring of pieces: a
// regular file fills each piece, a pipe hands over what has come once no more
// comes for a moment, so interactive input is still converted line by line.
// A piece is cut just after its last line feed whose preceding byte is below
// 0x80 and the rest starts the next piece (or, handed over early, makes one). There a converter is very
// likely in its initial state: an encoder always is, a decoder is for
// anything an encoder wrote. So such a piece is converted at once, on any
// converter thread, from the initial state; the result stands only if the
// piece before ended in exactly that state, and otherwise the writer
// converts the piece again from the state that was reached. A piece that
// begins anywhere else goes on from its predecessor's end, after it.
//
// The writer thread puts the pieces out in order: the text to standard
// output, messages sent apart to their own descriptor. A piece whose output
// outgrows its buffer waits for its turn and then writes as it goes, so
// memory stays fixed whatever the input. After the last piece the writer
// runs the end of the input (an open section closed, an unexpected end
// reported). A failed write stops everything: nothing more is written.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "io/fd.hpp"
#include "io/memory.hpp"
#include "io/pieces.hpp"
#include "io/threaded.hpp"

namespace wen::io {

// Runs a Conversion a piece at a time. A Conversion has
//   using carried;                        what a piece hands to the next
//   bool initial(const carried&) const;   whether a fresh piece may start there
//   tally convert(memory_input&, carried&, output& text, output& messages) const;
//   void end(output& text, output& messages, std::uint64_t count) const;
// convert goes on from what it carries over its input: a piece that more input
// follows, and last an empty input that ends (failing as the read did);
// end writes what follows everything (count: all that was counted). Returns
// nothing, and has read nothing, where the threads or buffers cannot be had.
template <class Conversion>
std::optional<pieces_result> convert_in_pieces(const Conversion& c, const piece_plan& plan);

// The implementation.
namespace pieces_detail {

template <class Conversion>
class driver {
public:
    using carried = typename Conversion::carried;
    static_assert(most_converters + 3 <= most_buffers);

    driver(const Conversion& c, const piece_plan& plan)
        : c_(c),
          plan_(plan),
          slots_(plan.converters + 3),
          // Room for what text of any kind grows to; more streams out.
          text_room_(std::max<std::size_t>(plan.piece_size + plan.piece_size / 4, 2)),
          message_room_(std::clamp<std::size_t>(plan.piece_size, 2, 16 * 1024)),
          in_(plan.piece_size, slots_),
          out_(text_room_, slots_),
          messages_(message_room_, slots_),
          carry_(plan.piece_size, 1) {}

    std::optional<pieces_result> run() {
        const auto whole = [&](const buffer_set& b, std::size_t size, std::size_t count) {
            return b.count == count && b.size >= size;
        };
        if (!whole(in_, plan_.piece_size, slots_) || !whole(out_, text_room_, slots_) ||
            !whole(messages_, message_room_, slots_) || !whole(carry_, plan_.piece_size, 1) || !start_threads())
            return std::nullopt;
        widen_pipe(plan_.in_fd);
        widen_pipe(plan_.out_fd);
        read();
        for (std::size_t i = 0; i < threads_started_; ++i) join_thread(threads_[i]);
        return result_;
    }

private:
    struct piece {
        std::size_t size = 0;
        bool fresh = false;      // begins where a fresh converter may start
        bool converted = false;  // its converter is done
        bool turn = false;       // the writer has come to it
        bool valid = false;      // at its turn: it was converted from the right state
        std::size_t text = 0;    // bytes left in its text and messages buffers
        std::size_t messages = 0;
        carried end{};
        tally found;
    };

    // A piece's buffer. When it fills, the piece waits for its turn and then
    // writes as it goes; a piece converted from the wrong state writes nothing.
    class piece_output final : public output {
    public:
        piece_output(driver& d, std::size_t seq, int fd, std::uint8_t* buffer, std::size_t size)
            : output(buffer, size), d_(d), seq_(seq), fd_(fd) {}
        ~piece_output() override = default;
        std::size_t held() const { return pending(); }

    private:
        void deliver(const std::uint8_t* p, std::size_t n) override {
            if (!d_.await_turn(seq_)) return fail(ECANCELED);
            if (const int error = d_.write(fd_, p, n); error != 0) fail(error);
        }
        driver& d_;
        const std::size_t seq_;
        const int fd_;
    };

    // Straight to a descriptor, for the writer's own conversions.
    class direct_output final : public output {
    public:
        direct_output(driver& d, int fd, std::uint8_t* buffer, std::size_t size)
            : output(buffer, size), d_(d), fd_(fd) {}
        ~direct_output() override = default;

    private:
        void deliver(const std::uint8_t* p, std::size_t n) override {
            if (const int error = d_.write(fd_, p, n); error != 0) fail(error);
        }
        driver& d_;
        const int fd_;
    };

    piece& at(std::size_t seq) { return pieces_[seq % slots_]; }
    std::uint8_t* in_of(std::size_t seq) { return in_[seq % slots_]; }
    std::uint8_t* out_of(std::size_t seq) { return out_[seq % slots_]; }
    std::uint8_t* messages_of(std::size_t seq) { return messages_[seq % slots_]; }

    bool start_threads() {
        const auto convert_thread = [](void* d) -> void* {
            static_cast<driver*>(d)->convert_pieces();
            return nullptr;
        };
        const auto write_thread = [](void* d) -> void* {
            static_cast<driver*>(d)->write_pieces();
            return nullptr;
        };
        for (; threads_started_ <= plan_.converters; ++threads_started_) {
            if (!start_thread(threads_started_ == 0 ? +write_thread : +convert_thread, this,
                              &threads_[threads_started_])) {
                // Nothing has been read: the threads started end at once.
                {
                    const lock_guard lock(m_);
                    ended_ = true;
                    stop_all();
                }
                for (std::size_t i = 0; i < threads_started_; ++i) join_thread(threads_[i]);
                return false;
            }
        }
        return true;
    }

    // Writes n bytes unless a write has failed; the errno of the failure.
    int write(int fd, const std::uint8_t* p, std::size_t n) {
        if (n == 0) return 0;
        {
            const lock_guard lock(m_);
            if (result_.write_error != 0) return result_.write_error;
            if (fd == plan_.messages_fd) result_.messages_sent = true;
        }
        const int error = write_all(fd, p, n);
        if (error != 0) {
            const lock_guard lock(m_);
            if (result_.write_error == 0) result_.write_error = error;
            stop_all();
        }
        return error;
    }

    // With the lock held.
    void stop_all() {
        stop_ = true;
        reader_cv_.notify_all();
        converter_cv_.notify_all();
        resolved_cv_.notify_all();
        writer_cv_.notify_all();
        turn_cv_.notify_all();
    }

    // A piece whose buffer is full waits for the writer; true when it may write.
    bool await_turn(std::size_t seq) {
        unique_lock lock(m_);
        turn_cv_.wait(lock, [&] { return stop_ || at(seq).turn; });
        return !stop_ && at(seq).valid;
    }

    // The calling thread: fills the ring until the input ends.
    void read() {
        std::size_t held = 0;      // bytes of the carry buffer that begin the next piece
        bool carry_alone = false;  // they make a piece of their own, handed on at once
        bool fresh = true;
        bool regular = false;
        {
            struct stat st;
            regular = ::fstat(plan_.in_fd, &st) == 0 && S_ISREG(st.st_mode);
        }
        int error = 0;
        bool at_end = false;
        while (!at_end || held != 0) {
            std::size_t seq;
            {
                unique_lock lock(m_);
                reader_waiting_ = true;
                reader_cv_.wait(lock, [&] { return stop_ || read_seq_ - write_seq_ < slots_; });
                reader_waiting_ = false;
                if (stop_) break;
                seq = read_seq_;
            }
            std::uint8_t* const buffer = in_of(seq);
            std::memcpy(buffer, carry_[0], held);
            std::size_t filled = held;
            held = 0;
            while (!carry_alone && !at_end && filled < plan_.piece_size) {
                const long n = read_some(plan_.in_fd, buffer + filled, plan_.piece_size - filled);
                if (n <= 0) {
                    if (n < 0) error = errno != 0 ? errno : -1;
                    at_end = true;
                    break;
                }
                filled += static_cast<std::size_t>(n);
                // From a pipe, what has come is converted once no more comes
                // within a millisecond: a writer that streams fills whole
                // pieces, and one that pauses sees its text at once.
                if (!regular && !readable(plan_.in_fd, 1)) break;
            }
            carry_alone = false;
            if (filled == 0) break;
            // A piece ends at its last fresh start where it has one, so that
            // the next piece starts fresh: a full piece's rest begins the next
            // one, and the rest of one handed on early goes at once, alone.
            std::size_t size = filled;
            const std::size_t cut = last_fresh_start(buffer, filled);
            bool next_fresh = cut == filled;
            if (cut != 0 && cut != filled) {
                size = cut;
                held = filled - cut;
                std::memcpy(carry_[0], buffer + cut, held);
                carry_alone = filled < plan_.piece_size;
                next_fresh = true;
            }
            {
                const lock_guard lock(m_);
                piece& p = at(seq);
                p = piece{};
                p.size = size;
                p.fresh = fresh;
                ++read_seq_;
                converter_cv_.notify_one();
                writer_cv_.notify_one();
            }
            fresh = next_fresh;
        }
        // What was held over has not been handed on only when writing stopped.
        const lock_guard lock(m_);
        result_.read_error = error;
        ended_ = true;
        converter_cv_.notify_all();
        writer_cv_.notify_one();
    }

    static bool readable(int fd, int milliseconds) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, milliseconds) > 0;
    }

    tally convert_piece(std::size_t seq, carried& s, output& text, output& messages) {
        memory_input in(std::string_view(reinterpret_cast<const char*>(in_of(seq)), at(seq).size), 0,
                        followed::by_more);
        return c_.convert(in, s, text, messages);
    }

    void convert_pieces() {
        unique_lock lock(m_);
        for (;;) {
            converter_cv_.wait(lock, [&] { return stop_ || convert_seq_ < read_seq_ || ended_; });
            if (stop_ || convert_seq_ == read_seq_) return;  // nothing more will come
            const std::size_t seq = convert_seq_++;
            piece& p = at(seq);
            carried s{};
            if (!p.fresh) {
                // Goes on from where its predecessor ended, once that is known.
                ++resolution_waiters_;
                resolved_cv_.wait(lock, [&] { return stop_ || write_seq_ >= seq; });
                --resolution_waiters_;
                if (stop_) return;
                s = resolved_;
            }
            lock.unlock();
            piece_output text(*this, seq, plan_.out_fd, out_of(seq), text_room_);
            piece_output messages(*this, seq, plan_.messages_fd, messages_of(seq), message_room_);
            const tally found = convert_piece(seq, s, text, messages);
            lock.lock();
            p.end = s;
            p.found = found;
            p.text = text.failed() ? 0 : text.held();
            p.messages = messages.failed() ? 0 : messages.held();
            p.converted = true;
            writer_cv_.notify_one();
        }
    }

    void write_pieces() {
        unique_lock lock(m_);
        carried s{};  // where the pieces written so far ended
        for (std::size_t seq = 0;; ++seq) {
            writer_cv_.wait(lock, [&] { return stop_ || seq < read_seq_ || ended_; });
            if (stop_) return;
            if (seq == read_seq_) break;  // the input has ended
            piece& p = at(seq);
            p.valid = !p.fresh || c_.initial(s);
            p.turn = true;
            turn_cv_.notify_all();
            writer_cv_.wait(lock, [&] { return stop_ || p.converted; });
            if (stop_) return;
            lock.unlock();
            tally found = p.found;
            if (!p.valid) {
                // Speculation failed: convert it again from the state reached.
                direct_output text(*this, plan_.out_fd, out_of(seq), text_room_);
                direct_output messages(*this, plan_.messages_fd, messages_of(seq), message_room_);
                found = convert_piece(seq, s, text, messages);
                text.flush();
                messages.flush();
            } else {
                write(plan_.messages_fd, messages_of(seq), p.messages);
                write(plan_.out_fd, out_of(seq), p.text);
                s = p.end;
            }
            lock.lock();
            result_.total += found;
            resolved_ = s;
            write_seq_ = seq + 1;
            if (resolution_waiters_ != 0) resolved_cv_.notify_all();
            // The reader, once half the ring is free: it then reads several pieces
            // in a row, where a wake for each would cost more than the read.
            if (reader_waiting_ && read_seq_ - write_seq_ <= slots_ / 2) reader_cv_.notify_one();
        }
        lock.unlock();
        direct_output text(*this, plan_.out_fd, out_of(0), text_room_);
        direct_output messages(*this, plan_.messages_fd, messages_of(0), message_room_);
        memory_input end("");
        if (result_.read_error != 0) end.fail_at_end(result_.read_error);
        const tally found = c_.convert(end, s, text, messages);
        c_.end(text, messages, result_.total.count + found.count);
        text.flush();
        messages.flush();
        lock.lock();
        result_.total += found;
        stop_all();  // the converters are waiting for more: there is none
    }

    const Conversion& c_;
    const piece_plan plan_;
    const std::size_t slots_;
    const std::size_t text_room_, message_room_;
    buffer_set in_, out_, messages_, carry_;
    // Fixed arrays: nothing here allocates, so that tight limits end in the
    // serial path, never in an exception.
    std::array<piece, most_buffers> pieces_;
    std::array<thread_id, most_converters + 1> threads_{};
    std::size_t threads_started_ = 0;

    mutex m_;
    // Each waits on its own: the reader for a free slot, the converters for a
    // piece or a predecessor's end, the writer for a piece converted, a piece
    // whose buffer is full for its turn.
    condition_variable reader_cv_, converter_cv_, resolved_cv_, writer_cv_, turn_cv_;
    bool reader_waiting_ = false;
    std::size_t resolution_waiters_ = 0;
    // Pieces by sequence: [write_seq, read_seq) are in the ring, from
    // convert_seq on not yet taken by a converter; resolved_ is where piece
    // write_seq - 1 ended, as the writer found.
    std::size_t read_seq_ = 0;
    std::size_t convert_seq_ = 0;
    std::size_t write_seq_ = 0;
    carried resolved_{};
    bool ended_ = false;
    bool stop_ = false;
    pieces_result result_;
};

}  // namespace pieces_detail

template <class Conversion>
std::optional<pieces_result> convert_in_pieces(const Conversion& c, const piece_plan& plan) {
    if (plan.converters == 0 || plan.converters > most_converters || plan.piece_size == 0) return std::nullopt;
    pieces_detail::driver<Conversion> d(c, plan);
    return d.run();
}

}  // namespace wen::io
