// The library: the programs' conversion loops on memory and on C++ streams.
#include "wen/wen.hpp"

#include <cerrno>
#include <istream>
#include <memory>
#include <ostream>

#include "decode/decoder.hpp"
#include "encode/encoder.hpp"
#include "io/memory.hpp"

namespace wen {
namespace {

constexpr std::size_t buffer_size = 64 * 1024;

// A C++ stream as the backing of the byte streams.
class istream_input final : public io::input {
public:
    explicit istream_input(std::istream& s) : s_(s), buf_(new std::uint8_t[buffer_size]) {}

private:
    bool refill() override {
        s_.read(reinterpret_cast<char*>(buf_.get()), buffer_size);
        const auto n = static_cast<std::size_t>(s_.gcount());
        if (n == 0) {
            if (s_.bad()) fail(EIO);
            return false;
        }
        set_data(buf_.get(), n);
        return true;
    }

    std::istream& s_;
    std::unique_ptr<std::uint8_t[]> buf_;
};

class ostream_output final : public io::output {
public:
    explicit ostream_output(std::ostream& s)
        : ostream_output(s, std::unique_ptr<std::uint8_t[]>(new std::uint8_t[buffer_size])) {}

private:
    ostream_output(std::ostream& s, std::unique_ptr<std::uint8_t[]> buf)
        : output(buf.get(), buffer_size), s_(s), buf_(std::move(buf)) {}
    void deliver(const std::uint8_t* p, std::size_t n) override {
        if (!s_.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n))) fail(EIO);
    }

    std::ostream& s_;
    std::unique_ptr<std::uint8_t[]> buf_;
};

encode::settings settings_of(const encode_options& o) {
    encode::settings s;
    s.folding = o.fold;
    s.take_max_line_length(o.max_line_length);
    return s;
}

decode::settings settings_of(const decode_options& o, bool verbose) {
    decode::settings s;
    s.pass_8bit = o.pass_8bit;
    s.keep_line_breaks = o.keep_line_breaks;
    s.verbose = verbose;
    s.errors_to_stderr = true;
    return s;
}

encoded encode_buffer(encode::loop* loop, std::string_view input, const encode_options& o) {
    io::memory_input in(input);
    io::memory_output out(buffer_size);
    const encode::result r = loop(in, out, settings_of(o));
    return {out.str(), r.unclean == 0, r.unclean};
}

decoded decode_buffer(decode::loop* loop, const decode::texts& t, std::string_view input, const decode_options& o) {
    io::memory_input in(input);
    io::memory_output out(buffer_size);
    io::memory_output messages;
    decode::diagnostics d(t, true, messages);
    loop(in, out, settings_of(o, true), d);
    return {out.str(), d.count(), messages.str()};
}

void check(const io::input& in, io::output& out) {
    out.flush();
    if (in.failed()) throw std::ios_base::failure("wen: read error");
    if (out.failed()) throw std::ios_base::failure("wen: write error");
}

std::uint64_t encode_stream(encode::loop* loop, std::istream& is, std::ostream& os, const encode_options& o) {
    istream_input in(is);
    ostream_output out(os);
    in.tie(&out);
    const encode::result r = loop(in, out, settings_of(o));
    check(in, out);
    return r.unclean;
}

// Messages go to their stream through a byte output of their own, flushed
// when the conversion ends.
std::uint64_t decode_stream(decode::loop* loop, const decode::texts& t, std::istream& is, std::ostream& os,
                            const decode_options& o, std::ostream* messages) {
    istream_input in(is);
    ostream_output out(os);
    in.tie(&out);
    std::unique_ptr<ostream_output> channel;
    io::memory_output discard(1);
    if (messages != nullptr) channel = std::make_unique<ostream_output>(*messages);
    decode::diagnostics d(t, messages != nullptr, channel ? static_cast<io::output&>(*channel) : discard, false, &in);
    loop(in, out, settings_of(o, messages != nullptr), d);
    if (channel) check(in, *channel);
    check(in, out);
    return d.count();
}

}  // namespace

encoded gb_to_hz(std::string_view gb2312, const encode_options& options) {
    return encode_buffer(encode::encode_hz, gb2312, options);
}
encoded big5_to_hzplus(std::string_view big5, const encode_options& options) {
    return encode_buffer(encode::encode_hzplus, big5, options);
}
decoded hz_to_gb(std::string_view hz, const decode_options& options) {
    return decode_buffer(decode::decode_hz, decode::hz_texts, hz, options);
}
decoded hzplus_to_big5(std::string_view hzplus, const decode_options& options) {
    return decode_buffer(decode::decode_hzplus, decode::hzplus_texts, hzplus, options);
}

std::uint64_t gb_to_hz(std::istream& in, std::ostream& out, const encode_options& options) {
    return encode_stream(encode::encode_hz, in, out, options);
}
std::uint64_t big5_to_hzplus(std::istream& in, std::ostream& out, const encode_options& options) {
    return encode_stream(encode::encode_hzplus, in, out, options);
}
std::uint64_t hz_to_gb(std::istream& in, std::ostream& out, const decode_options& options, std::ostream* messages) {
    return decode_stream(decode::decode_hz, decode::hz_texts, in, out, options, messages);
}
std::uint64_t hzplus_to_big5(std::istream& in, std::ostream& out, const decode_options& options,
                             std::ostream* messages) {
    return decode_stream(decode::decode_hzplus, decode::hzplus_texts, in, out, options, messages);
}

}  // namespace wen
