#include "export/WavWriter.h"
