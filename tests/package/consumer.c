/* A host program built against an installed Tintora: the headers are found,
   the version macros match the package, and the library loads and answers. */
#include <stdio.h>
#include <string.h>
#include <tintora.h>
#include <tintora_version.h>

#ifndef TINTORA_EXPECTED_VERSION
#error "TINTORA_EXPECTED_VERSION names the version of the installed package"
#endif

/* Counts failures instead of stopping at the first, so one run reports them together. The exit
   code tells the package test whether there were any. */
int main(void) {
    TCurveSetting set = {ctSmooth, 7.5f}, got = {0, 0.0f};
    int failures = 0;

    if (strcmp(TINTORA_VERSION_STRING, TINTORA_EXPECTED_VERSION) != 0) {
        fprintf(stderr, "version header says %s, package %s\n", TINTORA_VERSION_STRING,
                TINTORA_EXPECTED_VERSION);
        ++failures;
    }
    /* Two decimal digits each are kept for minor and patch: parts 2, 3 and 4 would make 20304. */
    if (TINTORA_VERSION !=
        TINTORA_VERSION_MAJOR * 10000 + TINTORA_VERSION_MINOR * 100 + TINTORA_VERSION_PATCH) {
        fprintf(stderr, "TINTORA_VERSION does not match its parts\n");
        ++failures;
    }
    /* Must come before any successful operation, since one would store a processing. */
    if (TTRIsRepeatedOperationAvailable(ioColorCorrection) != 0) {
        fprintf(stderr, "a fresh library reports a stored processing\n");
        ++failures;
    }
    if (TTRDoImageOperation(7, NULL, NULL) != TTR_BAD_ARGUMENT) {
        fprintf(stderr, "an unknown operation kind was not refused\n");
        ++failures;
    }
    /* The two settings start out different, so equality afterwards needs a real round trip through
       the library. */
    TTRSetCurve(&set);
    TTRGetCurve(&got);
    if (memcmp(&set, &got, sizeof set) != 0) {
        fprintf(stderr, "the curve setting did not come back\n");
        ++failures;
    }
    if (failures == 0) printf("Tintora %s: consumer ok\n", TINTORA_VERSION_STRING);
    return failures == 0 ? 0 : 1;
}
