// The library: the programs' conversion loops on memory, on C++ streams and
// part by part. Every entry runs the same resumable loop; only the backing
// of its byte streams differs.
#include "wen/wen.hpp"

#include <cerrno>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "decode/decoder.hpp"
#include "encode/encoder.hpp"
#include "io/memory.hpp"

namespace wen {
namespace {

// One block of this size goes on the heap for an istream_input, an ostream_output, and an
// incremental encoder or decoder. The calls on memory buffers do without it.
constexpr std::size_t buffer_size = 64 * 1024;

// Room to ask for before converting n bytes: an encoder adds escapes, a
// decoder never writes more text than it reads.
std::size_t expected_size(std::size_t n) { return n + n / 8 + 16; }

// A positive error is an errno value and becomes a system error code. Zero (a stream that had
// failed at the start, or an unset errno) and the -1 of istream_input become the general stream
// error.
std::ios_base::failure stream_failure(const char* what, int error) {
    return std::ios_base::failure(
        what, error > 0 ? std::error_code(error, std::system_category()) : std::make_error_code(std::io_errc::stream));
}

// A C++ stream as the backing of the byte streams. A failure remembers the
// system's error where the stream left one in errno.
class istream_input final : public io::input {
public:
    explicit istream_input(std::istream& s) : s_(s), buf_(new std::uint8_t[buffer_size]) {
        if (!s) throw stream_failure("wen: the input stream has failed already", 0);
    }

private:
    // False means that no bytes are left, either at the end of the stream or after a failure. What
    // tells the two apart is whether fail was called.
    bool refill() override {
        // A successful call need not reset errno, so a value left from earlier work would
        // otherwise be reported as the cause of this read's failure.
        errno = 0;
        s_.read(reinterpret_cast<char*>(buf_.get()), buffer_size);
        // The error of a read that failed after some bytes is kept for the
        // refill that finds no more.
        if (s_.bad() && read_error_ == 0) read_error_ = errno != 0 ? errno : -1;
        // The result is judged by the count and not by the stream's state: a last read of 10 bytes
        // sets both eofbit and failbit, yet its 10 bytes must still be converted. The refill after
        // it gets 0.
        const auto n = static_cast<std::size_t>(s_.gcount());
        if (n == 0) {
            if (read_error_ != 0) fail(read_error_);
            return false;
        }
        // The bytes are lent, not copied: the next refill overwrites buf_.
        set_data(buf_.get(), n);
        return true;
    }

    std::istream& s_;
    std::unique_ptr<std::uint8_t[]> buf_;
    // 0 while no read has failed, the errno of the first failure, or -1 when that failure left
    // errno at 0.
    int read_error_ = 0;
};

class ostream_output final : public io::output {
public:
    // The base class is built before buf_ and needs the buffer's address, so this constructor
    // allocates the buffer first and passes its ownership to the private one.
    explicit ostream_output(std::ostream& s)
        : ostream_output(s, std::unique_ptr<std::uint8_t[]>(new std::uint8_t[buffer_size])) {}

    // Hands everything to the stream and flushes it.
    void close() {
        // Two steps in a fixed order: the bytes still in buf_ go to the stream through deliver,
        // then the stream empties its own buffer. If the first fails, the second is not tried.
        if (!flush()) return;
        errno = 0;
        if (!s_.flush()) fail(errno);
    }

private:
    // Bases are initialized before members, so buf.get() is read while buf still owns the block.
    // The move into buf_ then leaves the address as it was.
    ostream_output(std::ostream& s, std::unique_ptr<std::uint8_t[]> buf)
        : output(buf.get(), buffer_size), s_(s), buf_(std::move(buf)) {
        if (!s) throw stream_failure("wen: the output stream has failed already", 0);
    }
    void deliver(const std::uint8_t* p, std::size_t n) override {
        // Cleared for the same reason as in refill. If the write fails and errno is still 0,
        // stream_failure has a general code for it.
        errno = 0;
        if (!s_.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n))) fail(errno);
    }

    std::ostream& s_;
    std::unique_ptr<std::uint8_t[]> buf_;
};

// The length is checked even when fold is off. The callers come here before they build their
// inputs and outputs, so a refused option leaves the caller's streams and buffers untouched.
encode::settings settings_of(const encode_options& o) {
    if (o.max_line_length < least_line_length || o.max_line_length > greatest_line_length)
        throw std::invalid_argument("wen: max_line_length " + std::to_string(o.max_line_length) + " is not within " +
                                    std::to_string(least_line_length) + " to " + std::to_string(greatest_line_length));
    encode::settings s;
    s.folding = o.fold;
    s.max_line_length = o.max_line_length;
    return s;
}

decode::settings settings_of(const decode_options& o) {
    decode::settings s;
    s.pass_8bit = o.pass_8bit;
    s.keep_line_breaks = o.keep_line_breaks;
    // These two are no options of the library. Where the messages go is decided by the output that
    // diagnostics is given, and with none the recoveries are still counted.
    s.verbose = true;
    s.errors_to_stderr = true;
    return s;
}

// Both enums have two values, and whatever is not the first takes the second branch. A new
// enumerator needs its own case here and in the two functions below.
encode::loop* loop_of(encoding e) { return e == encoding::gb_to_hz ? encode::encode_hz : encode::encode_hzplus; }
decode::loop* loop_of(decoding d) { return d == decoding::hz_to_gb ? decode::decode_hz : decode::decode_hzplus; }
const decode::texts& texts_of(decoding d) { return d == decoding::hz_to_gb ? decode::hz_texts : decode::hzplus_texts; }

encoded encode_buffer(encoding e, std::string_view input, const encode_options& o) {
    const encode::settings s = settings_of(o);
    encoded r;
    io::memory_input in(input);
    // For 800 bytes of input the expected size is 800 + 100 + 16 = 916.
    io::string_output out(r.text, expected_size(input.size()));
    encode::progress p;
    loop_of(e)(in, out, s, p, r.unclean);
    out.finish();
    // The loop reports what it found through r.unclean, so the flag can be derived only after it
    // has run.
    r.clean = r.unclean == 0;
    return r;
}

decoded decode_buffer(decoding d, std::string_view input, const decode_options& o) {
    decoded r;
    io::memory_input in(input);
    io::string_output out(r.text, input.size());
    io::string_output messages(r.messages);
    decode::diagnostics diagnostics(texts_of(d), true, messages);
    decode::progress p;
    loop_of(d)(in, out, settings_of(o), diagnostics, p);
    // Both outputs are finished before r is returned, because they write into its two strings.
    out.finish();
    messages.finish();
    r.syntax_errors = diagnostics.count();
    r.masked_8bit = diagnostics.masked_8bit();
    return r;
}

// A buffer of the caller's that has room for everything: nothing is ever
// delivered.
class room_output final : public io::output {
public:
    room_output(char* p, std::size_t n) : output(reinterpret_cast<std::uint8_t*>(p), n), start_(p) {}
    // The room is filled from start_ on and room_begin is where the next byte would go, so the
    // distance is the number of bytes written.
    std::size_t size() { return static_cast<std::size_t>(reinterpret_cast<char*>(room_begin()) - start_); }

private:
    // There is nowhere to send a full buffer, so running out of room is recorded as an error. The
    // callers compare the room with the size bound before the loop starts.
    void deliver(const std::uint8_t*, std::size_t) override { fail(ENOBUFS); }
    char* start_;
};

// The bound depends on whether folding is on, not on the line length.
std::size_t bound_of(std::size_t n, const encode_options& o) { return encoded_size_bound(n, o.fold); }

encoded_size encode_into(encoding e, std::string_view input, char* out, std::size_t room, const encode_options& o) {
    const encode::settings s = settings_of(o);
    // Room exactly equal to the bound is accepted. The test comes before the first write, so a
    // refusal leaves out unchanged.
    if (room < bound_of(input.size(), o)) throw std::invalid_argument("wen: less room than encoded_bound gives");
    io::memory_input in(input);
    room_output o_(out, room);
    encode::progress p;
    encoded_size r;
    loop_of(e)(in, o_, s, p, r.unclean);
    r.size = o_.size();
    return r;
}

decoded_size decode_into(decoding d, std::string_view input, char* out, std::size_t room, const decode_options& o,
                         std::string* messages) {
    // The input's size is asked for, not the size of the result: the 6 bytes of "~{0!~}" need room
    // for 6, though they decode to 2.
    if (room < input.size()) throw std::invalid_argument("wen: less room than the input's size");
    io::memory_input in(input);
    room_output o_(out, room);
    // Without a messages string no output is built and diagnostics gets a null pointer.
    std::optional<io::string_output> m;
    if (messages != nullptr) m.emplace(*messages);
    decode::diagnostics diagnostics(texts_of(d), true, m ? &*m : nullptr);
    decode::progress p;
    loop_of(d)(in, o_, settings_of(o), diagnostics, p);
    if (m) m->finish();
    return {o_.size(), diagnostics.count(), diagnostics.masked_8bit()};
}

// A read error is thrown in preference to a write error.
void check(const io::input& in, const io::output& out) {
    if (in.failed()) throw stream_failure("wen: read error", in.error());
    if (out.failed()) throw stream_failure("wen: write error", out.error());
}

std::uint64_t encode_stream(encoding e, std::istream& is, std::ostream& os, const encode_options& o) {
    const encode::settings s = settings_of(o);
    istream_input in(is);
    ostream_output out(os);
    in.tie(&out);
    encode::progress p;
    std::uint64_t unclean = 0;
    loop_of(e)(in, out, s, p, unclean);
    // The last bytes leave the buffer here and may fail to be written, so check has to come after
    // close.
    out.close();
    check(in, out);
    return unclean;
}

// Messages go to their stream through a byte output of their own, flushed
// when the conversion ends.
std::uint64_t decode_stream(decoding d, std::istream& is, std::ostream& os, const decode_options& o,
                            std::ostream* messages) {
    istream_input in(is);
    ostream_output out(os);
    in.tie(&out);
    std::optional<ostream_output> channel;
    // A message stream that has already failed throws here, before any input is converted.
    if (messages != nullptr) channel.emplace(*messages);
    decode::diagnostics diagnostics(texts_of(d), true, channel ? &*channel : nullptr, &in);
    decode::progress p;
    loop_of(d)(in, out, settings_of(o), diagnostics, p);
    out.close();
    // Both outputs are closed before the first check can throw, so a failing message stream does
    // not keep the text from being delivered. If both outputs failed, the message stream's error
    // is the one thrown.
    if (channel) {
        channel->close();
        check(in, *channel);
    }
    check(in, out);
    return diagnostics.count();
}

}  // namespace

encoded gb_to_hz(std::string_view gb2312, const encode_options& options) {
    return encode_buffer(encoding::gb_to_hz, gb2312, options);
}
encoded big5_to_hzplus(std::string_view big5, const encode_options& options) {
    return encode_buffer(encoding::big5_to_hzplus, big5, options);
}
decoded hz_to_gb(std::string_view hz, const decode_options& options) {
    return decode_buffer(decoding::hz_to_gb, hz, options);
}
decoded hzplus_to_big5(std::string_view hzplus, const decode_options& options) {
    return decode_buffer(decoding::hzplus_to_big5, hzplus, options);
}

// encode_into tests the room against this same bound. Ask with the options that the conversion
// will use: a bound taken without fold may be refused with it.
std::size_t encoded_bound(std::size_t input_size, const encode_options& options) {
    return bound_of(input_size, options);
}
encoded_size gb_to_hz(std::string_view gb2312, char* out, std::size_t room, const encode_options& options) {
    return encode_into(encoding::gb_to_hz, gb2312, out, room, options);
}
encoded_size big5_to_hzplus(std::string_view big5, char* out, std::size_t room, const encode_options& options) {
    return encode_into(encoding::big5_to_hzplus, big5, out, room, options);
}
decoded_size hz_to_gb(std::string_view hz, char* out, std::size_t room, const decode_options& options,
                      std::string* messages) {
    return decode_into(decoding::hz_to_gb, hz, out, room, options, messages);
}
decoded_size hzplus_to_big5(std::string_view hzplus, char* out, std::size_t room, const decode_options& options,
                            std::string* messages) {
    return decode_into(decoding::hzplus_to_big5, hzplus, out, room, options, messages);
}

std::uint64_t gb_to_hz(std::istream& in, std::ostream& out, const encode_options& options) {
    return encode_stream(encoding::gb_to_hz, in, out, options);
}
std::uint64_t big5_to_hzplus(std::istream& in, std::ostream& out, const encode_options& options) {
    return encode_stream(encoding::big5_to_hzplus, in, out, options);
}
// The count tells of syntax errors alone; masked 8-bit bytes are not reported by the stream
// functions.
std::uint64_t hz_to_gb(std::istream& in, std::ostream& out, const decode_options& options, std::ostream* messages) {
    return decode_stream(decoding::hz_to_gb, in, out, options, messages);
}
std::uint64_t hzplus_to_big5(std::istream& in, std::ostream& out, const decode_options& options,
                             std::ostream* messages) {
    return decode_stream(decoding::hzplus_to_big5, in, out, options, messages);
}

// The incremental converters: the loop's progress lives here between calls;
// each part is an input that more input follows, and finish gives the loop
// an input that ends.
struct encoder::impl {
    encode::loop* loop;
    encode::settings settings;
    // What the format leaves open between two parts is carried here, since the input and output
    // objects last for one run.
    encode::progress progress;
    std::uint64_t unclean = 0;
    bool ended = false;  // finished: the count stays until the next input begins
    // One buffer for every part: the block kernels get their room, and each
    // part is appended to the caller's string in one copy.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[buffer_size]};

    void run(std::string_view part, io::followed then, std::string& out) {
        // The reset waits for the call after finish, so that unclean() can still answer for the
        // input just ended. The exchange clears the flag at once, and later parts then continue
        // the new input.
        if (std::exchange(ended, false)) {
            progress = {};
            unclean = 0;
        }
        io::memory_input in(part, 0, then);
        io::appending_output o(out, buffer.get(), buffer_size);
        loop(in, o, settings, progress, unclean);
    }
};

// impl is an aggregate, so these values follow the order of its members: loop, settings, progress,
// unclean. Reordering the members means changing this list.
encoder::encoder(encoding e, const encode_options& options)
    : impl_(new impl{loop_of(e), settings_of(options), {}, 0}) {}
// Defaulted here and not in the header, because unique_ptr needs the complete impl to delete it.
encoder::~encoder() = default;
// A moved-from encoder has a null impl_, which the other members dereference: it may only be
// assigned to or destroyed.
encoder::encoder(encoder&&) noexcept = default;
encoder& encoder::operator=(encoder&&) noexcept = default;

void encoder::feed(std::string_view part, std::string& out) { impl_->run(part, io::followed::by_more, out); }

// An empty part that the end follows lets the loop close what is open. Since ended is set
// afterwards, a second finish in a row counts as a new, empty input.
bool encoder::finish(std::string& out) {
    impl_->run({}, io::followed::by_end, out);
    impl_->ended = true;
    return impl_->unclean == 0;
}

std::uint64_t encoder::unclean() const { return impl_->unclean; }

struct decoder::impl {
    decode::loop* loop;
    const decode::texts* texts;
    decode::settings settings;
    // Optional so that a new input can replace it whole, counts included. It holds a value from
    // the constructor on, and the accessors rely on that.
    std::optional<decode::diagnostics> diagnostics;
    decode::progress progress;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[buffer_size]};  // as the encoder's
    bool ended = false;                                                     // as the encoder's

    void run(std::string_view part, io::followed then, std::string& out, std::string* messages) {
        if (std::exchange(ended, false)) {
            diagnostics.emplace(*texts, true, nullptr);
            progress = {};
        }
        io::memory_input in(part, 0, then);
        io::appending_output o(out, buffer.get(), buffer_size);
        std::optional<io::string_output> m;
        if (messages != nullptr) m.emplace(*messages);
        // The message output and the input are locals of this call, so they are attached for the
        // loop and detached after it; otherwise diagnostics would keep pointers to dead objects.
        diagnostics->attach(m ? &*m : nullptr, &in);
        loop(in, o, settings, *diagnostics, progress);
        diagnostics->attach(nullptr, nullptr);
    }
};

decoder::decoder(decoding d, const decode_options& options)
    : impl_(new impl{loop_of(d), &texts_of(d), settings_of(options), std::nullopt, {}}) {
    // Done in the body because the texts are reached through the impl just built. The output stays
    // null until run attaches one.
    impl_->diagnostics.emplace(*impl_->texts, true, nullptr);
}
decoder::~decoder() = default;
decoder::decoder(decoder&&) noexcept = default;
decoder& decoder::operator=(decoder&&) noexcept = default;

void decoder::feed(std::string_view part, std::string& out, std::string* messages) {
    impl_->run(part, io::followed::by_more, out, messages);
}

bool decoder::finish(std::string& out, std::string* messages) {
    impl_->run({}, io::followed::by_end, out, messages);
    impl_->ended = true;
    // Input without a syntax error still yields false if a byte was masked to 7 bits.
    return impl_->diagnostics->count() == 0 && !impl_->diagnostics->masked_8bit();
}

std::uint64_t decoder::syntax_errors() const { return impl_->diagnostics->count(); }
bool decoder::masked_8bit() const { return impl_->diagnostics->masked_8bit(); }

}  // namespace wen
