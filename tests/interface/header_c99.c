/* The public header used from C99. */
#include "tintora.h"

int32_t tintora_header_c99_probe(void);
int32_t tintora_header_c99_probe(void) {
    TCorrectionParams params = {0};
    params.Size = (uint32_t)sizeof params;
    return TTRIsRepeatedOperationAvailable(ioColorCorrection) + (int32_t)params.Size;
}
