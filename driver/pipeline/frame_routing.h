// The top of the touch pipeline, from the panel's transfers to their destinations: readying
// and stopping a panel's pipeline, assembling frames and routing each one to the pointer path,
// the raw-mode rules or the utility.
#pragma once

#include <cstdint>

#include "common/frames.h"
#include "driver/pipeline/touch_device_context.h"

namespace nvc {

// Readies a new device's request lock, frame queue, raw mode and its four timers with DPCs.
void InitializeTouchPipeline(TouchDeviceContext& d);
// A panel's device object above `lower`, ready for the pipeline alone: its context, a generic
// extension whose plug-and-play routines do nothing, and the pipeline readied. For programs
// that feed transfers straight to the pipeline (benchmarks, fuzz targets, tests); nullptr when
// the generic extension cannot be set up.
TouchDeviceContext* CreatePipelineOnlyDevice(kernel::PDRIVER_OBJECT driver,
                                             kernel::PDEVICE_OBJECT lower);
// For removal, once the reader thread has stopped (PASSIVE_LEVEL): cancels the four timers,
// waits until none of their DPCs is running, ends the device's beep if it still sounds, and
// flushes the frames and the held request.
void StopTouchPipeline(TouchDeviceContext& d);

// Feeds one completed interrupt transfer (not empty) to the device's assembler. The records
// its reports deliver carry TransferStamp(completedAt), the interrupt time of its completion
// (0: none).
void AssembleTransfer(TouchDeviceContext& d, const std::uint8_t* bytes, std::uint32_t length,
                      kernel::ULONGLONG completedAt = 0);
// Routes one frame to the pointer path, the raw-mode rules or the utility.
void DispatchFrame(TouchDeviceContext& d, Bytes frame);

}  // namespace nvc
