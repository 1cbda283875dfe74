// The zipkit library: read, extract and write ZIP archives.
#pragma once

#include "zipkit/entry.h"
#include "zipkit/error.h"
#include "zipkit/reader.h"
#include "zipkit/writer.h"
