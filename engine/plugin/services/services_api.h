// Exported plain-function interface of the account services. Every function
// catches all faults; none ever waits for the network. Texts are
// NUL-terminated UTF-8; text results are copied into the caller's buffer,
// cut to at most cap - 1 bytes at a character boundary and NUL-terminated
// (nothing is written for a null buffer or a zero capacity).
//
// The account access (the one credential) has no OS credential store on
// Linux. In its place the access token is read, in this order, from the
// environment variable QUORVEL_ACCOUNT_TOKEN, or from the settings file
// named by `account_file` (else by QUORVEL_ACCOUNT_FILE): its first line,
// and only when the file belongs to the user and neither its group nor
// others may read or write it (mode 0600 or stricter). The token is sent
// only as the "Authorization" header of saved-looks requests; it never goes
// into the usage state file, a report, a failure text, standard error or a
// log.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Settings of the account services. Null texts fall back to the
// environment: QV_SERVICE_URL, QV_UPDATE_URL, QV_STATE_DIR (else
// "$HOME/.local/state/quorvel"), QV_ENVIRONMENT (else "production"),
// QV_WEB_APP_URL. No address is built in.
typedef struct QvServiceConfig {
  const char* service_url;   // base address; request address = base + path
  const char* update_url;    // complete address of the update record
  const char* state_folder;  // folder of the usage state file
  const char* environment;   // word in the state file's name
  const char* version;       // e.g. "1.4.2"; null or "" for none
  const char* web_app_url;   // web studio address for studio links
  const char* account_file;  // settings file holding the account access
  int64_t fixed_now_ms;      // the services' clock when has_fixed_now != 0
  int32_t has_fixed_now;
  int32_t timeout_ms;        // whole-exchange time-out; 0 for 20 seconds
  // Called on the raising thread with the change counter's new value when
  // the saved looks or the newest version change; may be null.
  void (*on_change)(uint64_t counter, void* user);
  void* user;
} QvServiceConfig;

// Starts the account services once per process (later calls only replace
// the configuration). 0 on success, -1 for a null or unusable config.
int32_t qv_services_start(const QvServiceConfig* config);

// A frame was drawn: counts the day once per host application.
void qv_usage_drew(void);

// A failure of the host side: area "plugin_start", "plugin_sound",
// "plugin_render", "plugin_update" or "plugin_designer"; code 1-64 of
// [0-9A-Z_]; ctx 1-24 of [a-z_]. Anything else is ignored.
void qv_usage_failed(const char* area, const char* code, const char* ctx);

// 1 and the newest version's text when a newer version exists, else 0 and "".
int32_t qv_update_version(char* dst, size_t cap);

// Saved looks of the account.
void qv_looks_refresh(void);
int32_t qv_looks_busy(void);
int32_t qv_looks_state(char* buf, size_t cap);
int32_t qv_looks_name(int32_t index, char* buf, size_t cap);
int32_t qv_looks_layers(int32_t index, char* buf, size_t cap);
// Studio link to a stack text: 0 and the whole link when it fits in cap - 1
// bytes; else 1 and a message for the user (never a cut link).
int32_t qv_looks_link(const char* stack, char* buf, size_t cap);

#ifdef __cplusplus
}
#endif
