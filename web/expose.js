// Lets the worker suspend the core while a slice of the file is read.
Module['Asyncify'] = Asyncify;
