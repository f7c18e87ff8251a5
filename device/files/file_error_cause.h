#pragma once

// The file-error categories live with the bus (the traffic recording reports them too) and their
// message with the texts; the register window's files take both from here.
#include "app/file_failure_text.h"
#include "bus/file_error_cause.h"
