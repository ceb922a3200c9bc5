// The independent XLSX reader of the export tests, for the workbooks written here.
#include "export/XlsxReadBack.cpp"
