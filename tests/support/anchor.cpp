// Defines one global integer, initialised to zero, and nothing more.
int vormak_test_support_anchor = 0;
