/* A library that answers the version query with a version no build has.
   Preloaded ahead of the real library it takes the tool's call, so a test
   sees whether the tool prints the loaded library's answer or a number of
   its own. */
const char *TTRGetLibraryVersion(void);

const char *TTRGetLibraryVersion(void) {
    return "0.0.0-stand-in";
}
