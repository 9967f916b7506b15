// The library's entries for JavaScript, as a WebAssembly module of its own
// (no JavaScript glue: js/src/wasm.js instantiates it). Each converter is a
// handle that keeps its state, what a part leaves waiting, and its output
// for the last part, which JavaScript reads from memory and clears. Inputs
// come a part at a time into a buffer JavaScript allocates once, so memory
// stays the size of a part whatever the input's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wen/format.hpp"
#include "wen/unicode.hpp"
#include "wen/wen.hpp"

#define WEN_JS extern "C" __attribute__((used, visibility("default")))

namespace {

struct converter {
    std::string out;       // the bytes of the last part
    std::string messages;  // a decoder's messages, when asked for
    virtual ~converter() = default;
};

struct bytes_encoder : converter {
    wen::encoder e;
    bytes_encoder(wen::encoding k, const wen::encode_options& o) : e(k, o) {}
};

struct bytes_decoder : converter {
    wen::decoder d;
    bool with_messages;
    bytes_decoder(wen::decoding k, const wen::decode_options& o, bool m) : d(k, o), with_messages(m) {}
};

// HZ or HZ+ to UTF-16. A fault stops the part where fatal; otherwise each of
// its bytes is a U+FFFD (one where it has none: a control byte that ends a
// section), and what the recovery keeps as text follows, as the Python
// codecs' "replace" gives it. The text of a part goes to a buffer of its
// own, grown to the part's bound and kept: nothing is cleared or copied
// that the decoder then writes over.
struct text_decoder : converter {
    wen::format f;
    bool fatal;
    wen::unicode_state st;
    std::string waiting;  // what the last part left for the next
    std::string joined;   // waiting and the part after it
    double consumed = 0;  // bytes of the stream before waiting
    std::unique_ptr<char16_t[]> text;
    std::size_t room = 0, used = 0;  // of text
    // The faults met (a fatal decoder's one, which stopped it), and the
    // first few: where each begins in the stream, and what it is.
    static constexpr std::size_t kept_faults = 16;
    double faults = 0;
    std::size_t kept = 0;
    double fault_offset[kept_faults] = {};
    const char* fault_what[kept_faults] = {};
    text_decoder(wen::format format, bool is_fatal) : f(format), fatal(is_fatal) {}
    void met(double offset, wen::fault_kind kind) {
        if (kept < kept_faults) {
            fault_offset[kept] = offset;
            fault_what[kept++] = wen::describe(kind, f);
        }
        ++faults;
    }
    void reset() {
        st = {};
        waiting.clear();
        consumed = 0;
    }
    // Room for n more units after the used ones.
    void make_room(std::size_t n) {
        if (used + n <= room) return;
        const std::size_t bigger = std::max(used + n, 2 * room);
        std::unique_ptr<char16_t[]> t(new char16_t[bigger]);
        std::copy(text.get(), text.get() + used, t.get());
        text = std::move(t);
        room = bigger;
    }
    void put(char16_t c) {
        make_room(1);
        text[used++] = c;
    }
};

// UTF-8 to HZ or HZ+, a character GB 2312 or Big5 lacks written as "?". Folded
// lines go through the byte encoder: the canonical form read back to GB 2312
// or Big5 and written again with line continuation markers.
struct text_encoder : converter {
    struct folding {
        wen::decoder back;
        wen::encoder again;
        std::string canonical, code;
    };
    wen::unicode_encoder e;
    std::optional<folding> fold;  // only where asked: each converter keeps a buffer of its own
    text_encoder(wen::format f, const wen::encode_options& o) : e(f, wen::on_fault::replace) {
        if (o.fold)
            fold.emplace(
                folding{wen::decoder(f == wen::format::hz ? wen::decoding::hz_to_gb : wen::decoding::hzplus_to_big5),
                        wen::encoder(f == wen::format::hz ? wen::encoding::gb_to_hz : wen::encoding::big5_to_hzplus, o),
                        {},
                        {}});
    }
};

bool line_length_ok(int n) { return n >= wen::least_line_length && n <= wen::greatest_line_length; }

wen::format format_of(int hzplus) { return hzplus ? wen::format::hzplus : wen::format::hz; }

}  // namespace

WEN_JS void* wen_alloc(std::size_t n) { return std::malloc(n); }
WEN_JS void wen_free(void* p) { std::free(p); }
WEN_JS void wen_delete(converter* c) { delete c; }
WEN_JS const char* wen_out(converter* c) { return c->out.data(); }
WEN_JS std::size_t wen_out_size(converter* c) { return c->out.size(); }
WEN_JS const char* wen_messages(converter* c) { return c->messages.data(); }
WEN_JS std::size_t wen_messages_size(converter* c) { return c->messages.size(); }
WEN_JS void wen_clear(converter* c) {
    c->out.clear();
    c->messages.clear();
}
WEN_JS int wen_least_line_length() { return wen::least_line_length; }
WEN_JS int wen_greatest_line_length() { return wen::greatest_line_length; }
WEN_JS int wen_default_line_length() { return wen::default_line_length; }

// The byte conversions, as the programs make them: big5 picks wenlace and
// wenloose over wenfold and wenflat. A line length out of range gives null.
WEN_JS converter* wen_encoder_new(int big5, int fold, int line_length) {
    if (fold && !line_length_ok(line_length)) return nullptr;
    const wen::encode_options o{fold != 0, fold ? line_length : wen::default_line_length};
    return new bytes_encoder(big5 ? wen::encoding::big5_to_hzplus : wen::encoding::gb_to_hz, o);
}
WEN_JS void wen_encoder_feed(bytes_encoder* c, const char* p, std::size_t n) { c->e.feed({p, n}, c->out); }
WEN_JS int wen_encoder_finish(bytes_encoder* c) { return c->e.finish(c->out); }
WEN_JS double wen_encoder_unclean(bytes_encoder* c) { return static_cast<double>(c->e.unclean()); }

WEN_JS converter* wen_decoder_new(int big5, int pass_8bit, int keep_line_breaks, int messages) {
    return new bytes_decoder(big5 ? wen::decoding::hzplus_to_big5 : wen::decoding::hz_to_gb,
                             {pass_8bit != 0, keep_line_breaks != 0}, messages != 0);
}
WEN_JS void wen_decoder_feed(bytes_decoder* c, const char* p, std::size_t n) {
    c->d.feed({p, n}, c->out, c->with_messages ? &c->messages : nullptr);
}
WEN_JS int wen_decoder_finish(bytes_decoder* c) {
    return c->d.finish(c->out, c->with_messages ? &c->messages : nullptr);
}
WEN_JS double wen_decoder_syntax_errors(bytes_decoder* c) { return static_cast<double>(c->d.syntax_errors()); }
WEN_JS int wen_decoder_masked_8bit(bytes_decoder* c) { return c->d.masked_8bit(); }

WEN_JS converter* wen_text_decoder_new(int hzplus, int fatal) { return new text_decoder(format_of(hzplus), fatal); }
WEN_JS void wen_text_decoder_reset(text_decoder* c) { c->reset(); }
WEN_JS double wen_text_faults(text_decoder* c) { return c->faults; }
WEN_JS std::size_t wen_text_faults_kept(text_decoder* c) { return c->kept; }
WEN_JS double wen_text_fault_offset(text_decoder* c, std::size_t i) { return c->fault_offset[i]; }
WEN_JS const char* wen_text_fault_what(text_decoder* c, std::size_t i) { return c->fault_what[i]; }

// Decodes a part (final: the stream ends with it) into the text buffer as
// UTF-16; returns 0, or 1 where a fatal decoder met a fault (then reset).
WEN_JS int wen_text_decode(text_decoder* c, const char* p, std::size_t n, int final) {
    std::string_view in(p, n);
    if (!c->waiting.empty()) {
        c->joined.assign(c->waiting);
        c->joined.append(p, n);
        in = c->joined;
    }
    std::size_t at = 0;
    for (;;) {
        const std::size_t bound = wen::decode_utf16_bound(in.size() - at);
        c->make_room(bound);
        const wen::conversion r = wen::decode_utf16(c->f, in.substr(at), c->text.get() + c->used, bound, c->st,
                                                    wen::on_fault::stop, final != 0);
        c->used += r.written;
        at += r.read;
        if (!r.first) break;
        if (c->fatal) {
            c->faults = 0;
            c->kept = 0;
            c->met(c->consumed + static_cast<double>(at), r.first.kind);
            c->used = 0;
            c->reset();
            return 1;
        }
        c->met(c->consumed + static_cast<double>(at), r.first.kind);
        const std::size_t shown = r.first.length == 0 ? 1 : r.first.length;
        for (std::size_t k = 0; k < shown; ++k) c->put(u'\uFFFD');
        for (std::size_t k = 0; k < r.first.kept; ++k) c->put(static_cast<unsigned char>(in[at + r.first.length + k]));
        at += r.first.length + r.first.kept;
        c->st = r.first.after;
    }
    c->consumed += static_cast<double>(at);
    c->waiting.assign(in.substr(at));
    if (final) c->reset();
    return 0;
}
WEN_JS const char16_t* wen_text_out(text_decoder* c) { return c->text.get(); }
WEN_JS std::size_t wen_text_out_size(text_decoder* c) { return c->used; }
WEN_JS void wen_text_clear(text_decoder* c) { c->used = 0; }

WEN_JS converter* wen_text_encoder_new(int hzplus, int fold, int line_length) {
    if (fold && !line_length_ok(line_length)) return nullptr;
    return new text_encoder(format_of(hzplus), {fold != 0, fold ? line_length : wen::default_line_length});
}

// Encodes a part of UTF-8 (whole characters) into out; final closes the
// section open at its end.
WEN_JS void wen_text_encode(text_encoder* c, const char* p, std::size_t n, int final) {
    std::string& to = c->fold ? c->fold->canonical : c->out;
    c->e.encode(std::string_view(p, n), to);
    if (final) c->e.finish(to);
    if (!c->fold) return;
    text_encoder::folding& f = *c->fold;
    f.back.feed(f.canonical, f.code);
    f.canonical.clear();
    if (final) f.back.finish(f.code);
    f.again.feed(f.code, c->out);
    f.code.clear();
    if (final) f.again.finish(c->out);
}
