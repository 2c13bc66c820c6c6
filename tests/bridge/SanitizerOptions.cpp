// GLib allocates its first quark table as it is loaded and drops it, on purpose, once
// GStreamer's quarks outgrow it. LeakSanitizer's suppression for it (tests/lsan.supp)
// needs the allocation's whole stack, which only the slow unwinder finds through GLib.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
