/* The plug-in's two entry points live in the import library; this unit only gives the
   shared library something to be built from. */
