/*
 * Kadmor 6 board library interface.
 *
 * A board library is a shared object that Kadmor 6 loads at start-up (libfendra.so from the
 * system's library search path, or the absolute path given with --board-library=PATH). It
 * must export the seven functions below under exactly these names, with C linkage and the
 * platform's C calling convention (on x86-64 Linux the System V AMD64 ABI; on 32-bit x86
 * cdecl: arguments pushed right to left, the caller removes them). A library that lacks one
 * of them is not used at all, and the program says which one is missing.
 *
 * Boards are addressed by a device index from 0 to 31. The program needs one relay board
 * (product ID exactly 0x8010 or 0x8014) and one A/D board (product ID 0x8040 to 0x8044 in
 * the low 16 bits, bit 8 ignored); other IDs are passed over.
 *
 * Status: every function except GetDevices returns a 32-bit status, 0 for success. Any
 * other value is an error code of the library's choosing; the program shows it to the
 * operator as an unsigned decimal number ("Error 7 reading from A/D(will retry).") and
 * leaves its meaning to the library's documentation.
 *
 * All calls come from the program's one UI thread, one at a time: no locking is needed.
 */
#ifndef KADMOR6_BOARD_LIBRARY_H
#define KADMOR6_BOARD_LIBRARY_H

#include <stdint.h>

#define KADMOR6_BOARD_OK 0u

/* Put before each of the seven definitions so they are exported even from a library built
   with -fvisibility=hidden. */
#define KADMOR6_BOARD_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Releases the device at this index if the library holds it open. Called for every index
   from 0 to 31 before each detection; the status is ignored. */
uint32_t Fendra_CloseDevice(int32_t device);

/* The devices present: bit j set means a device at index j. Not a status. */
uint32_t GetDevices(void);

/* Writes the device's product ID to *productId and returns 0, or returns an error and the
   device is passed over. The four reserved pointers are always null. */
uint32_t QueryDeviceInfo(int32_t device, uint32_t* productId, void* reserved1, void* reserved2, void* reserved3,
                         void* reserved4);

/* Relay board: writes the relay state to *state and returns 0. Only the low byte is read:
   bit i is relay i, set = open, clear = closed. */
uint32_t DIO_ReadAll(int32_t device, uint32_t* state);

/* Relay board: sets the relays to *word and returns 0 once they follow it. The low byte is
   the relay mask (bit i is relay i, set = open); the high byte is 0. On an error the
   program tries again on its next tick. */
uint32_t DIO_WriteAll(int32_t device, uint16_t* word);

/* A/D board: configures it for scans from the 20-byte block at block; *length holds 20.
   Called at every start of a run; on an error the run does not start. The block is
   sixteen bytes of 0x01, then 0x00, 0x14, 0x70, 0x0F. */
uint32_t ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length);

/* A/D board: scans all channels and writes 16 doubles to volts, element i being channel i
   in volts; returns 0. Called every 15 ms during a run. On an error the program goes on
   with what the 16 doubles hold, so leave them untouched, and tries again on its next
   tick. */
uint32_t ADC_GetScanV(int32_t device, double* volts);

#ifdef __cplusplus
}
#endif

#endif
