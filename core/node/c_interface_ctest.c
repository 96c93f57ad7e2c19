/* The C interface as a C program sees it: linked against libzvcore.so alone. */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <elf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zvcore.h"

static int failures = 0;

#define CHECK(cond)                                                  \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                    \
    }                                                                \
  } while (0)

/* Threads of this process whose name is name. */
static int threads_named(const char* name) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int count = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (entry->d_name[0] == '.') continue;
    char path[300];
    snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
    FILE* f = fopen(path, "r");
    if (!f) continue;
    char comm[64] = {0};
    if (fgets(comm, sizeof comm, f)) {
      comm[strcspn(comm, "\n")] = '\0';
      if (strcmp(comm, name) == 0) ++count;
    }
    fclose(f);
  }
  closedir(dir);
  return count;
}

/* Workers name themselves as they start: give them a moment (up to 10 s) to reach want. */
static int threads_named_eventually(const char* name, int want) {
  int count = threads_named(name);
  for (int i = 0; i < 10000 && count != want; ++i) {
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, NULL);
    count = threads_named(name);
  }
  return count;
}

static const char* const kExpected[] = {
    "zv_node_create",
    "zv_node_destroy",
    "zv_node_set_identity_seed",
    "zv_node_set_app_version",
    "zv_node_set_device_environment",
    "zv_node_clear_pinned_peer",
    "zv_node_external_ws_connected",
    "zv_node_external_ws_on_message",
    "zv_node_external_ws_disconnected",
    "zv_node_ping_signaling",
    "zv_node_send_peer_rpc",
    "zv_node_reply_peer_rpc",
    "zv_client_send_mouse_norm",
    "zv_client_send_mouse_rel",
    "zv_client_send_scroll",
    "zv_client_send_gamepad",
    "zv_client_send_mouse_button",
    "zv_client_send_macos_keycode",
    "zv_client_send_key_hid",
    "zv_client_send_text",
    "zv_client_request_keyframe",
    "zv_client_set_privacy_screen",
    "zv_client_set_stream_config",
    "zv_node_connect_signaling",
    "zv_node_login",
    "zv_node_register",
    "zv_string_free",

    "zv_node_dial_host",
    "zv_node_disconnect_client",
    "zv_node_disconnect_host",
    "zv_node_stop_host_session",
    "zv_node_abort_client_for_reconnect",
    "zv_node_abort_client_for_reconnect_with_reason",
    "zv_node_is_client_session_alive",
    "zv_node_is_host_session_peer",
    "zv_node_set_client_backgrounded",
    "zv_node_set_host_enabled",
    "zv_host_push_video_frame",
    "zv_host_push_audio_packet",
    "zv_host_notify_cursor_lock",
    "zv_host_notify_stats",
};
enum { kExpectedCount = sizeof kExpected / sizeof kExpected[0] };

/* Reads the library's dynamic symbol table: every defined global symbol must be one of the C functions, and
 * every C function must be there. */
static void check_exported_symbols(const char* path) {
  FILE* f = fopen(path, "rb");
  CHECK(f != NULL);
  if (!f) return;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char* image = malloc((size_t)size);
  CHECK(image != NULL && fread(image, 1, (size_t)size, f) == (size_t)size);
  fclose(f);
  const Elf64_Ehdr* eh = (const Elf64_Ehdr*)image;
  CHECK(size >= (long)sizeof *eh && memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64);
  const Elf64_Shdr* sections = (const Elf64_Shdr*)(image + eh->e_shoff);
  int found[kExpectedCount] = {0};
  int unexpected = 0;
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const Elf64_Sym* syms = (const Elf64_Sym*)(image + sections[i].sh_offset);
    const char* names = (const char*)(image + sections[sections[i].sh_link].sh_offset);
    size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (size_t s = 0; s < count; ++s) {
      int bind = ELF64_ST_BIND(syms[s].st_info);
      if (syms[s].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      const char* name = names + syms[s].st_name;
      int known = 0;
      for (int e = 0; e < kExpectedCount; ++e) {
        if (strcmp(name, kExpected[e]) == 0) found[e] = known = 1;
      }
      if (!known) {
        fprintf(stderr, "unexpected exported symbol: %s\n", name);
        ++unexpected;
      }
    }
  }
  CHECK(unexpected == 0);
  for (int e = 0; e < kExpectedCount; ++e) {
    if (!found[e]) fprintf(stderr, "missing exported symbol: %s\n", kExpected[e]);
    CHECK(found[e]);
  }
  free(image);
}

static void call_everything_with_null_handle(void) {
  CHECK(zv_node_set_identity_seed(NULL, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "{}") == 0);
  zv_node_set_app_version(NULL, "1.0");
  zv_node_set_device_environment(NULL, "m", "i", "c", "b", "n");
  zv_node_clear_pinned_peer(NULL, "00000000-0000-0000-0000-000000000001");
  zv_node_external_ws_connected(NULL, "00000000-0000-0000-0000-000000000001", "n", 4, 2, "os", 1, 1, 60);
  zv_node_external_ws_on_message(NULL, "{}");
  zv_node_external_ws_disconnected(NULL, "bye");
  zv_node_ping_signaling(NULL);
  CHECK(zv_node_send_peer_rpc(NULL, "00000000-0000-0000-0000-000000000001", "r", "fs.list", "{}") == 0);
  CHECK(zv_node_reply_peer_rpc(NULL, "00000000-0000-0000-0000-000000000001", "r", 1, "{}") == 0);
  zv_client_send_mouse_norm(NULL, 1, 2, 3);
  zv_client_send_mouse_rel(NULL, 1, 2, 3);
  zv_client_send_scroll(NULL, 1, 2, 3, 1);
  zv_client_send_gamepad(NULL, 1, 2, 3, 4, 5, 6, 7, 8);
  zv_client_send_mouse_button(NULL, 0, 1, 1, 2, 3, 1);
  zv_client_send_macos_keycode(NULL, 0, 1, 0);
  zv_client_send_key_hid(NULL, 4, 1, 0);
  zv_client_send_text(NULL, "a");
  zv_client_request_keyframe(NULL);
  zv_client_set_privacy_screen(NULL, 1);
  zv_client_set_stream_config(NULL, 0, 60, 8000);
  CHECK(zv_node_connect_signaling(NULL, "127.0.0.1:1", "t", "00000000-0000-0000-0000-000000000001", "n", 4, 2, "os",
                                  1, 1, 60) == 0);
  char* login = zv_node_login(NULL, "http://127.0.0.1:1", "a@b", "pw");
  CHECK(login != NULL && strcmp(login, "{\"error\":\"null handle\",\"ok\":false}") == 0);
  zv_string_free(login);
  char* registered = zv_node_register(NULL, "http://127.0.0.1:1", "a@b", "pw", "n");
  CHECK(registered != NULL && strcmp(registered, "{\"error\":\"null handle\",\"ok\":false}") == 0);
  zv_string_free(registered);
  zv_string_free(NULL);

  static const uint8_t kFrame[] = {0, 0, 0, 1};
  CHECK(zv_node_dial_host(NULL, "00000000-0000-0000-0000-000000000001", 60, 1, 1) == 0);
  zv_node_disconnect_client(NULL);
  zv_node_disconnect_host(NULL);
  zv_node_abort_client_for_reconnect(NULL);
  zv_node_abort_client_for_reconnect_with_reason(NULL, "dial_send_failed");
  CHECK(zv_node_is_client_session_alive(NULL, 2200) == 0);
  CHECK(zv_node_is_host_session_peer(NULL, "6f1c2d9e-0b7a-4c1e-9a4f-3d2b1c0e9f8a") == 0);
  zv_node_set_client_backgrounded(NULL, 1);
  zv_node_set_host_enabled(NULL, 0);
  zv_host_push_video_frame(NULL, kFrame, sizeof kFrame, 1, 1, 0, 1, 0, 1);
  zv_host_push_audio_packet(NULL, kFrame, sizeof kFrame, 0, 48000, 2);
  zv_host_notify_cursor_lock(NULL, 1);
  zv_host_notify_stats(NULL, 1, 1, 60, 1000, 0, 0, 0, 0);
  zv_node_destroy(NULL);
}

int main(void) {
  check_exported_symbols(ZVCORE_LIBRARY_PATH);
  call_everything_with_null_handle();
  CHECK(zv_node_create(NULL) == NULL);

  CBridgeCallback table;
  memset(&table, 0, sizeof table);
  for (int i = 0; i < 1000; ++i) {
    ZvNodeHandle node = zv_node_create(&table);
    CHECK(node != NULL);
    if (i == 0) CHECK(threads_named_eventually("zv-core-worker", 4) == 4);
    zv_node_destroy(node);
  }
  CHECK(threads_named("zv-core-worker") == 0);

  if (failures) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("c interface: all checks passed\n");
  return 0;
}
