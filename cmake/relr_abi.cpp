// Linked into every program and module when lld older than 15 packs the
// relative relocations: it writes DT_RELR but not the dependency on glibc's
// GLIBC_ABI_DT_RELR version, and glibc refuses to load an object that has
// one without the other. A reference to that version's own symbol (absolute,
// never read) makes the linker record the dependency, as newer linkers do
// for -z pack-relative-relocs.
extern "C" char zorq_relr_abi;
__asm__(".symver zorq_relr_abi, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR");
extern "C" __attribute__((used, visibility("hidden"))) const void* const zorq_relr_abi_ref = &zorq_relr_abi;
