// The coordinate converter: columns of comma-separated text and of workbooks converted through
// PROJ (figures of cs2cs), the copies written beside the input read back by independent
// readers, cells that cannot be read, and damaged and hostile input files.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "GisFiles.h"
#include "dialogs/Forms/SelectCoordinateSystemForm.h"
#include "maps/CoordinateFileConverter.h"
#include "maps/Forms/CoordinateConverterForm.h"
#include "maps/Forms/MapFrame.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"
#include "support/FakeMainWindow.h"
#include "support/ModalWindows.h"
#include "support/ScriptedDialogs.h"
#include "support/XlsxReadBack.h"

namespace {

QString Python()
{
    QString python = QStandardPaths::findExecutable("python3", {"/usr/bin"});
    return python.isEmpty() ? QString("python3") : python;
}

// Runs a python script (openpyxl or csv) with the file name as argument; its output.
QString RunPython(const char* script, const QString& file)
{
    QProcess p;
    // With -c the script finds the file name in sys.argv[1], since sys.argv[0] is "-c" itself.
    p.start(Python(), {"-c", script, file});
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Trimming removes the last line break, so that splitting at line breaks gives no empty extra
    // row.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The file is closed when f goes out of scope, so the bytes are on disk before the form opens it.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// cs2cs: EPSG:28992 155000 463000 -> 5.38720351 52.15517230; 156000 464000 -> below.
constexpr double Lng1 = 5.38720351, Lat1 = 52.15517230;
constexpr double Lng2 = 5.40181907, Lat2 = 52.16415930;

class CoordinateConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Main = std::make_unique<testsupport::FakeMainWindow>();
    }
    std::unique_ptr<TformCoordinateConverter> Open()
    {
        auto form = std::make_unique<TformCoordinateConverter>(*Main);
        // The unique_ptr owns the form; if closing deleted it as well, it would be destroyed
        // twice.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->show();
        // Lets the event loop run once, so that messages raised by showing the form arrive before
        // they are cleared and do not turn up in a test's own checks.
        QTest::qWait(1);
        Dialogs->Messages.clear();  // the base maps, which the tests do not install
        return form;
    }
    static void Choose(QComboBox* box, const QString& name)
    {
        // findText returns -1 for an unknown name, and setting that index would silently clear the
        // box; the assertion stops before that.
        const int i = box->findText(name);
        ASSERT_GE(i, 0) << name.toStdString();
        box->setCurrentIndex(i);
    }

    QTemporaryDir Dir;
    // The form is built on this window. It is a local variable of the test body, so it is gone
    // before the fixture's members are destroyed.
    std::unique_ptr<testsupport::FakeMainWindow> Main;
    testsupport::ScopedDialogs Dialogs;
};

TEST_F(CoordinateConverterTest, ACsvFileIsWrittenBesideItWithTwoNewColumns)
{
    const QString input = Dir.filePath("Points.CSV");
    // An unnamed column between the named ones, a row of text, a row without Y, a decimal
    // point and a byte-order mark.
    WriteFile(input, "\xEF\xBB\xBFid,,east,north\r\n1,a,155000,463000\r\n2,b,x,463000\r\n"
                     "3,c,155000,\r\n4,d,156000.0,464000\r\n");
    auto form = Open();
    // The click asks for a file name at once, so the answer has to be in the queue beforehand.
    Dialogs->FileNames.enqueue(input);
    form->btnFile->click();
    ASSERT_TRUE(form->btnConvert->isEnabled() == false);  // no input system yet
    ASSERT_EQ(form->cmxInputX->count(), 3);                 // the unnamed column is not listed
    Choose(form->cmxInputX, "east");
    Choose(form->cmxInputY, "north");
    form->edtCSFrom->setText("28992");
    form->cmxOutputX->setEditText("lon");
    form->cmxOutputY->setEditText("lat");
    ASSERT_TRUE(form->btnConvert->isEnabled());
    form->btnConvert->click();
    form->btnConvert->click();  // the layer is replaced, the file written again
    EXPECT_TRUE(Dialogs->Texts().isEmpty()) << Dialogs->Texts().join("; ").toStdString();

    const QString output = Dir.filePath("Points_converted.CSV");
    EXPECT_EQ(form->lblProgress->text(), "Ready. Output in '" + output + "'");
    // The utf-8-sig encoding drops a leading byte-order mark, which would otherwise stick to "id"
    // in the first heading.
    const QString rows = RunPython(
        "import csv,sys\n"
        "for r in csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')):\n"
        "  print('|'.join(r))\n",
        output);
    const QStringList lines = rows.split('\n');
    ASSERT_EQ(lines.size(), 5) << rows.toStdString();
    EXPECT_EQ(lines[0], "id||east|north|lon|lat");
    // A row that cannot be converted gets no new cells: it keeps four fields where the converted
    // rows have six. In the next one the empty Y at the end is not written either, which leaves
    // three.
    EXPECT_EQ(lines[2], "2|b|x|463000");
    EXPECT_EQ(lines[3], "3|c|155000");
    const QStringList first = lines[1].split('|');
    const QStringList last = lines[4].split('|');
    ASSERT_EQ(first.size(), 6);
    ASSERT_EQ(last.size(), 6);
    // The reference figures are rounded to eight decimals. The margin of 2e-8 degrees is about 2
    // mm in latitude.
    EXPECT_NEAR(first[4].toDouble(), Lng1, 2e-8);
    EXPECT_NEAR(first[5].toDouble(), Lat1, 2e-8);
    EXPECT_NEAR(last[4].toDouble(), Lng2, 2e-8);
    EXPECT_NEAR(last[5].toDouble(), Lat2, 2e-8);

    // Convert was clicked twice, so a layer that was added instead of replaced would be counted as
    // two. It holds two points, for rows 1 and 4.
    int layers = 0;
    for (int i = 0; i < form->FframeMap->GIS->LayerCount(); ++i)
        if (form->FframeMap->GIS->LayerAt(i)->Name() == TformCoordinateConverter::LayerName) {
            ++layers;
            EXPECT_EQ(static_cast<gis::VectorLayer*>(form->FframeMap->GIS->LayerAt(i))
                          ->ShapeCount(),
                      2);
        }
    EXPECT_EQ(layers, 1);

    // The points shown in the desktop's KML application, in WGS 84.
    ASSERT_TRUE(form->btnGoogleEarth->isEnabled());
    form->btnGoogleEarth->click();
    ASSERT_EQ(Dialogs->OpenedDocuments.size(), 1);
    const QString kml = Dialogs->OpenedDocuments[0];
    EXPECT_TRUE(kml.endsWith("/temp.kml")) << kml.toStdString();
    // Reads the KML back independently of the form. The margin below, 1e-6 degrees, is about 11 cm
    // in latitude, wider than for the text file.
    const mapstest::PointLayerFacts facts = mapstest::ReadPointLayer(kml, "Name");
    EXPECT_EQ(facts.Epsg, 4326);
    ASSERT_EQ(facts.Points.size(), 2u);
    EXPECT_NEAR(facts.Points[0].first, Lng1, 1e-6);
    EXPECT_NEAR(facts.Points[0].second, Lat1, 1e-6);
}

TEST_F(CoordinateConverterTest, TheSystemsAreChosenBySearchAndShownByName)
{
    const QString input = Dir.filePath("Points.csv");
    WriteFile(input, "east,north\r\n155000,463000\r\n");
    auto form = Open();
    EXPECT_EQ(form->edtCSTo->text(), "WGS 84");
    Dialogs->FileNames.enqueue(input);
    form->btnFile->click();
    Choose(form->cmxInputX, "east");
    Choose(form->cmxInputY, "north");
    auto* search = form->edtCSFrom->findChild<QAction*>("actSearchCoordinateSystem");
    ASSERT_NE(search, nullptr);
    // Has to be set up before the action is triggered, because trigger() does not return until the
    // modal dialog is closed.
    testsupport::WhenModal<dialogs::TformSelectCoordinateSystem>(
        [](dialogs::TformSelectCoordinateSystem& f) {
            EXPECT_EQ(f.Selected()->Code, 4326);  // nothing chosen yet: opened on WGS 84
            f.edtSearch->setText("28992");
            QTest::mouseClick(f.btnOK, Qt::LeftButton);
        });
    search->trigger();
    EXPECT_EQ(form->edtCSFrom->text(), "Amersfoort / RD New");
    // The box shows only the name, so the code must be kept beside the text. The conversion below
    // shows that it is used as well.
    EXPECT_EQ(dialogs::CoordinateSystemOf(form->edtCSFrom), 28992);
    form->cmxOutputX->setEditText("lon");
    form->cmxOutputY->setEditText("lat");
    ASSERT_TRUE(form->btnConvert->isEnabled());
    form->btnConvert->click();
    EXPECT_TRUE(Dialogs->Texts().isEmpty()) << Dialogs->Texts().join("; ").toStdString();
    EXPECT_EQ(form->lblProgress->text(),
              "Ready. Output in '" + Dir.filePath("Points_converted.csv") + "'");
    // A typed code replaces the system chosen before.
    form->edtCSFrom->setText("3035");
    EXPECT_EQ(dialogs::CoordinateSystemOf(form->edtCSFrom), 3035);
}

TEST_F(CoordinateConverterTest, AWorkbookColumnOfThatNameIsOverwrittenAndGridReferencesConverted)
{
    const QString input = Dir.filePath("grid.xlsx");
    RunPython("import openpyxl,sys\n"
              "wb=openpyxl.Workbook(); ws=wb.active; ws.title='Plots'\n"
              "ws.append(['ref','lon','note'])\n"
              "ws.append(['31UFT6329080964', 'old', 'a'])\n"
              "ws.append(['  ', 'keep', 'b'])\n"
              "ws.append(['31UFT6380', None, 'c'])\n"
              "wb.save(sys.argv[1])\n",
              input);
    auto form = Open();
    form->OpenInputFile(input);
    ASSERT_EQ(form->cmxSheet->currentText(), "Plots");
    form->chkNatoUTM->setChecked(true);
    // A grid reference names its own zone and square, so the X and Y columns are not needed, and
    // Convert becomes available without an input coordinate system.
    EXPECT_TRUE(form->grpInput->isHidden());
    Choose(form->cmxInputUtm, "ref");
    form->cmxOutputX->setEditText("lon");
    form->cmxOutputY->setEditText("lat");
    ASSERT_TRUE(form->btnConvert->isEnabled());
    form->btnConvert->click();
    EXPECT_TRUE(Dialogs->Texts().isEmpty()) << Dialogs->Texts().join("; ").toStdString();

    // Cells are addressed by row and column from 1, and each text begins with a two-character type
    // mark such as "s:", which mid(2) removes before the conversion to a number.
    const testsupport::XlsxContent book = testsupport::ReadXlsx(Dir.filePath("grid_converted.xlsx"));
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    // "lon" exists and is overwritten in place as column 2, while "lat" is new and comes after the
    // last column as column 4.
    EXPECT_EQ(book.RowCells(1), (QStringList{"s:ref", "s:lon", "s:note", "s:lat"}));
    // The reference in this row is blank, so it is passed over: the old value in "lon" stays and
    // "lat" gets nothing.
    EXPECT_EQ(book.At(3, 2), "s:keep");
    EXPECT_EQ(book.At(3, 4), "");
    // cs2cs for the cell centres in UTM zone 31 north.
    EXPECT_NEAR(book.At(2, 2).mid(2).toDouble(), 5.3869978766, 1e-9);
    EXPECT_NEAR(book.At(2, 4).mid(2).toDouble(), 52.1549984109, 1e-9);
    EXPECT_NEAR(book.At(4, 2).mid(2).toDouble(), 5.3898339235, 1e-9);
    EXPECT_NEAR(book.At(4, 4).mid(2).toDouble(), 52.1507638676, 1e-9);
}

TEST_F(CoordinateConverterTest, UnreadableCellsAndBadInputLeaveNoOutputFile)
{
    const QString input = Dir.filePath("errors.xlsx");
    // openpyxl stores the text #N/A as an error cell, not as a string. An error cell ends the
    // conversion, whereas ordinary text, like the "x" in the comma-separated test, only skips its
    // row.
    RunPython("import openpyxl,sys\n"
              "wb=openpyxl.Workbook(); ws=wb.active\n"
              "ws.append(['X','Y'])\n"
              "ws.append([155000, 463000])\n"
              "ws.append(['#N/A', 463000])\n"
              "wb.save(sys.argv[1])\n",
              input);
    auto form = Open();
    form->OpenInputFile(input);
    Choose(form->cmxInputX, "X");
    Choose(form->cmxInputY, "Y");
    form->cmxOutputX->setEditText("lon");
    form->cmxOutputY->setEditText("lat");
    const struct {
        const char* From;
        const char* To;
        // The row number counts the heading, so the second data row is row 3, as a spreadsheet
        // program shows it.
        const char* Message;
    } cases[] = {
        {"28992", "4326", "Row 3: the cell in column \"X\" cannot be read (#N/A)"},
        {"RD", "4326", "Type the EPSG code of the input coordinate system"},
        {"28992", "", "Type the EPSG code of the output coordinate system"},
    };
    for (const auto& c : cases) {
        Dialogs->Messages.clear();
        form->edtCSFrom->setText(c.From);
        form->edtCSTo->setText(c.To);
        // click() does nothing on a disabled button, so the expected message also shows that
        // Convert stays available with an unusable system typed in.
        form->btnConvert->click();
        EXPECT_EQ(Dialogs->Texts(), QStringList{c.Message});
        EXPECT_EQ(form->lblProgress->text(), "");
        // The row before the error cell is convertible, so a converter that wrote its copy row by
        // row would leave a partial file here.
        EXPECT_FALSE(QFile::exists(Dir.filePath("errors_converted.xlsx")));
    }

    // A sheet without numbers in the chosen columns.
    const QString empty = Dir.filePath("empty.csv");
    // Rows of text are skipped one by one, but when no row is left to convert the whole run is
    // refused and no copy is written.
    WriteFile(empty, "X,Y\nnone,none\n");
    form->OpenInputFile(empty);
    form->edtCSFrom->setText("28992");
    form->edtCSTo->setText("4326");
    form->cmxOutputX->setEditText("lon");
    form->cmxOutputY->setEditText("lat");
    Dialogs->Messages.clear();
    form->btnConvert->click();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"No numbers found to convert"});
    EXPECT_FALSE(QFile::exists(Dir.filePath("empty_converted.csv")));
}

TEST_F(CoordinateConverterTest, DamagedAndHostileFilesAreReportedAndLeaveTheControlsDisabled)
{
    const QString damaged = Dir.filePath("damaged.xlsx");
    WriteFile(damaged, QByteArray("PK\x03\x04 this is no workbook"));
    // A workbook whose only sheet names a cell far beyond the last column a sheet can have.
    const QString hostile = Dir.filePath("hostile.xlsx");
    // The package is put together by hand with just the parts that lead to the sheet. Its cell
    // ZZZZZ1 is in column 12,356,630, while a sheet ends at XFD, column 16,384; a reader that made
    // room up to the named column would use a great deal of memory for one cell.
    RunPython("import zipfile,sys\n"
              "z=zipfile.ZipFile(sys.argv[1],'w')\n"
              "z.writestr('[Content_Types].xml','<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>')\n"
              "z.writestr('_rels/.rels','<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>')\n"
              "z.writestr('xl/workbook.xml','<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>')\n"
              "z.writestr('xl/_rels/workbook.xml.rels','<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>')\n"
              "z.writestr('xl/worksheets/sheet1.xml','<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c r=\"ZZZZZ1\" t=\"inlineStr\"><is><t>X</t></is></c></row></sheetData></worksheet>')\n"
              "z.close()\n",
              hostile);
    auto form = Open();
    // Both files go through the same form, so the second is opened in the state that the first
    // failure left behind.
    for (const QString& file : {damaged, hostile}) {
        Dialogs->Messages.clear();
        form->OpenInputFile(file);
        // One message per file, no more, and it has to name the file.
        ASSERT_EQ(Dialogs->Messages.size(), 1) << file.toStdString();
        EXPECT_EQ(Dialogs->Messages[0].Kind, ui::MessageKind::Warning);
        EXPECT_TRUE(Dialogs->Messages[0].Text.contains(QFileInfo(file).fileName()))
            << Dialogs->Messages[0].Text.toStdString();
        EXPECT_FALSE(form->btnConvert->isEnabled());
        EXPECT_FALSE(form->grpInput->isEnabled());
        EXPECT_EQ(form->edtFile->text(), "");
    }
}

// Written and read back through GDAL's dBase driver.
constexpr const char* MakeDbf =
    "from osgeo import ogr\nimport sys\n"
    "ds=ogr.GetDriverByName('ESRI Shapefile').CreateDataSource(sys.argv[1])\n"
    "l=ds.CreateLayer('plots', geom_type=ogr.wkbNone)\n"
    "for n,t,w,p in [('EAST',ogr.OFTString,12,0),('NORTH',ogr.OFTString,12,0),"
    "('REF',ogr.OFTString,20,0),('LON',ogr.OFTReal,14,8),('LAT',ogr.OFTReal,14,8),"
    "('PRECISION',ogr.OFTInteger,6,0)]:\n"
    "  d=ogr.FieldDefn(n,t); d.SetWidth(w); d.SetPrecision(p); l.CreateField(d)\n"
    "for e,n,r in [('155000','463000','31UFT6329080964'),('','463000','bad'),"
    "('156000.0','464000','')]:\n"
    "  f=ogr.Feature(l.GetLayerDefn()); f['EAST']=e; f['NORTH']=n; f['REF']=r; "
    "l.CreateFeature(f)\n"
    "ds=None\n";
// Null fields are printed as empty text, so null and an empty string look the same in the
// comparisons. Each record becomes one line of six parts, without a heading line.
constexpr const char* ReadDbf =
    "from osgeo import ogr\nimport sys\n"
    "ds=ogr.Open(sys.argv[1]); l=ds.GetLayer(0)\n"
    "for f in l:\n"
    "  print('|'.join('' if f.GetField(i) is None else str(f.GetField(i)) "
    "for i in range(f.GetFieldCount())))\n";

TEST_F(CoordinateConverterTest, ADbaseTableIsConvertedIntoACopyAndNeverChanged)
{
    const QString input = Dir.filePath("plots.dbf");
    RunPython(MakeDbf, input);
    ASSERT_TRUE(QFile::exists(input));
    // The contents are kept to show after each run that the input table itself was not written to.
    const QString before = RunPython(ReadDbf, input);
    auto form = Open();
    form->OpenInputFile(input);
    EXPECT_FALSE(form->cmxSheet->isEnabled());
    // The output goes into fields the table already has, so a name can be chosen but not typed.
    EXPECT_FALSE(form->cmxOutputX->isEditable());
    ASSERT_EQ(form->cmxInputX->count(), 6);
    Choose(form->cmxInputX, "EAST");
    Choose(form->cmxInputY, "NORTH");
    Choose(form->cmxOutputX, "LON");
    Choose(form->cmxOutputY, "LAT");
    form->edtCSFrom->setText("28992");
    form->btnConvert->click();
    EXPECT_TRUE(Dialogs->Texts().isEmpty()) << Dialogs->Texts().join("; ").toStdString();
    const QString output = Dir.filePath("plots_converted.dbf");
    EXPECT_EQ(form->lblProgress->text(), "Ready. Output in '" + output + "'");
    EXPECT_EQ(RunPython(ReadDbf, input), before);
    QStringList rows = RunPython(ReadDbf, output).split('\n');
    ASSERT_EQ(rows.size(), 3);
    QStringList first = rows[0].split('|');
    EXPECT_NEAR(first[3].toDouble(), Lng1, 2e-8);
    EXPECT_NEAR(first[4].toDouble(), Lat1, 2e-8);
    // The empty EAST skips this record and leaves LON, LAT and PRECISION empty. The "bad" in REF
    // does no harm here because that field is not read when X and Y are used.
    EXPECT_EQ(rows[1], "|463000|bad|||");
    EXPECT_NEAR(rows[2].split('|')[4].toDouble(), Lat2, 2e-8);

    // Grid references: a bad one ends the conversion on its record, as in a sheet, and leaves
    // no copy; an empty one is passed over, the precision goes into its field.
    form->chkNatoUTM->setChecked(true);
    Choose(form->cmxInputUtm, "REF");
    form->btnConvert->click();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Record 2: \"bad\" is no valid grid reference"});
    // The first run had written this file, so the failed run must also remove an earlier copy;
    // otherwise old results would pass for new ones.
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_EQ(RunPython(ReadDbf, input), before);
    Dialogs->Messages.clear();
    // Opened for writing with the 1. Feature numbers start at 0 in this driver, so feature 1 is
    // the record reported as 2 above. Setting ds to None closes the table and writes the change.
    RunPython("from osgeo import ogr\nimport sys\n"
              "ds=ogr.Open(sys.argv[1], 1); l=ds.GetLayer(0)\n"
              "f=l.GetFeature(1); f['REF']=''; l.SetFeature(f); ds=None\n",
              input);
    // The table has changed on disk, so it is opened again, and the choices are made again for the
    // new file.
    form->OpenInputFile(input);
    form->chkNatoUTM->setChecked(true);
    Choose(form->cmxInputUtm, "REF");
    Choose(form->cmxOutputX, "LON");
    Choose(form->cmxOutputY, "LAT");
    form->btnConvert->click();
    EXPECT_TRUE(Dialogs->Texts().isEmpty()) << Dialogs->Texts().join("; ").toStdString();
    rows = RunPython(ReadDbf, output).split('\n');
    ASSERT_EQ(rows.size(), 3);
    first = rows[0].split('|');
    // The LON and LAT fields hold eight decimals, so the margin is wider than the 1e-9 used for
    // the workbook.
    EXPECT_NEAR(first[3].toDouble(), 5.3869978766, 2e-8);
    EXPECT_NEAR(first[4].toDouble(), 52.1549984109, 2e-8);
    // The reference has five digits per axis, hence a precision of 1 m. No box is set for this
    // field; the converter finds PRECISION in the table itself.
    EXPECT_EQ(first[5], "1");
    EXPECT_EQ(rows[1], "|463000||||");

    // A damaged table is reported, and leaves the controls disabled.
    const QString damaged = Dir.filePath("damaged.dbf");
    // Eight bytes are fewer than the 32 of a dBase file header, so the table cannot be opened. The
    // length is given because the data is binary and not a string.
    WriteFile(damaged, QByteArray("\x03\x7c\x01\x01\xff\xff\xff\x7f", 8));
    Dialogs->Messages.clear();
    form->OpenInputFile(damaged);
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_FALSE(form->btnConvert->isEnabled());
}

TEST(CoordinateFileConverter, ConvertedFileNames)
{
    // Only the part after the last dot counts as the extension, so "a.b" stays whole. The
    // extension keeps its case, but .xls becomes .xlsx, since the copy is written in the newer
    // format. The paths need not exist.
    EXPECT_EQ(CoordinateFileConverter::ConvertedFileName("/d/a.b.csv"), "/d/a.b_converted.csv");
    EXPECT_EQ(CoordinateFileConverter::ConvertedFileName("/d/p.XLSX"), "/d/p_converted.XLSX");
    EXPECT_EQ(CoordinateFileConverter::ConvertedFileName("/d/old.xls"), "/d/old_converted.xlsx");
}

}  // namespace
