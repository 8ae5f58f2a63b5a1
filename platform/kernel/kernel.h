// The user-space kernel runtime in one include: basic types, IRQL and spin locks, events and
// threads, timers and DPCs with the injectable clock, tagged pool, the I/O manager, port I/O,
// registry access and the checking mode.
#pragma once

#include "platform/kernel/checking.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/io.h"
#include "platform/kernel/ntdef.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/port.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/timer.h"
