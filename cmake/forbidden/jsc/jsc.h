// Stands first on the include path of the basic and logic layers: the logic talks to the
// system only through the interfaces of src/platform, implemented in src/platform/linux and
// the window layer in src/app/gtk and src/app/webext.
#error "<jsc/jsc.h> belongs to the Linux back-ends or the window layer, never to the logic"
