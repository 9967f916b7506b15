// The decoders' four reports, the syntax error count and the summary line.
#include <cstdarg>
#include <cstdio>

#include "decode/decoder.hpp"

namespace wen::decode {

void diagnostics::message(const char* format, ...) {
    // Callers raise the count before calling here, so a quiet run still counts its errors.
    if (!verbose_ || channel_ == nullptr) return;
    if (before_each_ != nullptr) before_each_->flush();
    char text[128];
    std::va_list args;
    va_start(args, format);
    // The longest message is well under 128 bytes, so n, the untruncated length, never runs past
    // text.
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // %c may put a NUL byte into the message: write by length, not as a C string.
    channel_->write(std::string_view(text, n < 0 ? 0 : static_cast<std::size_t>(n)));
    if (flush_each_) channel_->flush();
}

void diagnostics::report_unexpected_eof() {
    // Returning before the increment keeps an I/O failure out of the syntax error count.
    if (source_ != nullptr && source_->cut_short()) return;
    ++count_;
    message("\nUnexpected EOF\n");
}

void diagnostics::report_invalid_escape(int byte) {
    ++count_;
    message("\nInvalid ASCII escape sequence:\"~%c\"\n", byte);
}

void diagnostics::report_invalid_code(int first, int second) {
    ++count_;
    // The precision bounds a string_view that need not end in NUL. Bytes 0x20 and 0x41 print as
    // 0x2041.
    message("\nInvalid %.*s code:\"%c%c\"(0x%4x)\n", static_cast<int>(texts_.format.size()), texts_.format.data(),
            first, second, ((first & 0xFF) << 8) | (second & 0xFF));
}

void diagnostics::report_invalid_first_byte(int byte) {
    ++count_;
    // The width pads with a space, not a zero: a line feed prints as "0x a".
    message("\nInvalid %.*s code first byte:'%c'(0x%2x)\n", static_cast<int>(texts_.format.size()),
            texts_.format.data(), byte, byte);
}

void diagnostics::write_summary() {
    if (count_ == 0 || channel_ == nullptr) return;
    if (before_each_ != nullptr) before_each_->flush();
    // Qualified because the member of the same name hides the free function.
    decode::write_summary(*channel_, count_);
    channel_->flush();
}

void write_summary(io::output& channel, std::uint64_t count) {
    if (count == 0) return;
    char text[96];
    // Even a 20-digit count makes about 70 bytes, so the text fits.
    const int n = std::snprintf(text, sizeof text, "\nNumber of syntax errors caught and recovered = %llu\n",
                                static_cast<unsigned long long>(count));
    channel.write(std::string_view(text, static_cast<std::size_t>(n)));
}

}  // namespace wen::decode
