// Identifiers of the page's dialog template and its controls, shared by the
// resource script (strandel_page.rc), the window code and the page's texts.
// Plain #defines, as windres reads this header too.
#ifndef STRANDEL_PAGE_RESOURCE_H
#define STRANDEL_PAGE_RESOURCE_H

#define IDD_STRANDEL_PAGE 100

/* Formats and the renderer's pitch (read-only). */
#define IDC_INPUT_FORMAT 1001
#define IDC_OUTPUT_FORMAT 1002
#define IDC_RENDERER_PITCH 1003

/* The settings Apply writes. */
#define IDC_BUFFER_COUNT 1010
#define IDC_DELAY 1011
#define IDC_CLEAR_TIMES 1012
#define IDC_PIXELS_ONLY 1013
/* The delay in time (ms; empty: the delay is in frames) and the budget (MiB). */
#define IDC_DELAY_MS 1015
#define IDC_BUDGET 1016
/* Why the last Apply was refused; empty after a successful one. */
#define IDC_ERROR_TEXT 1014

/* The formats the input takes beside YUY2 and YV12, one check box each. */
#define IDC_FORMAT_NV12 1030
#define IDC_FORMAT_UYVY 1031
#define IDC_FORMAT_I420 1032
#define IDC_FORMAT_RGB32 1033

/* Statistics (read-only), refreshed while the page is open. */
#define IDC_RECEIVED 1020
#define IDC_DELIVERED 1021
#define IDC_HELD 1022
#define IDC_DROPPED_DELAY_LOWERED 1023
#define IDC_DROPPED_LINE_EMPTIED 1024
#define IDC_DROPPED_NO_BUFFER 1025
#define IDC_DROPPED_DID_NOT_FIT 1026
#define IDC_DROPPED_COPY_REFUSED 1027
#define IDC_DELAY_HELD 1028
#define IDC_MEMORY 1029
#define IDC_DROPPED_BAD_LENGTH 1034
#define IDC_HELD_IN 1035

#endif /* STRANDEL_PAGE_RESOURCE_H */
