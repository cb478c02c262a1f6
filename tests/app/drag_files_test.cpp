// What a drag out of the list offers: the uri-list, read back by the
// toolkit's own file list, and which selected names are extracted for it.
#include <gtest/gtest.h>

#include <wx/dataobj.h>

#include "app/view/drag_files.h"

using namespace kx::app;

// Follows a selection on its way out of the list: the names are thinned, and the paths become text
// for the drop target. UriListData is copied out and then parsed by wxFileDataObject, so the
// escaping is judged by a real reader and not by a fixed string.
TEST(DragFiles, TheUriListReadsBackToThePathsAndEndsAtItsLastLine) {
    // A literal "%25" in a name has to come back as "%25" and not as "%", so the percent sign
    // itself must be escaped too.
    const std::vector<std::string> paths = {"/tmp/DRG1/sp ace.txt", "/tmp/DRG1/\xc3\xa9t\xc3\xa9 %25#?&+.txt",
                                            "/tmp/DRG1/a_b.txt", "/tmp/DRG1/sub"};
    UriListData data(paths);
    const std::string& list = data.text();
    ASSERT_EQ(data.GetDataSize(), list.size());
    std::string copy(list.size(), '\0');
    ASSERT_TRUE(data.GetDataHere(copy.data()));
    EXPECT_EQ(copy, list);
    EXPECT_EQ(list.find('\0'), std::string::npos);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list.substr(list.size() - 2), "\r\n");

    wxFileDataObject files;
    ASSERT_TRUE(files.SetData(list.size(), list.data()));
    std::vector<std::string> back;
    for (const wxString& f : files.GetFilenames()) back.push_back(f.utf8_string());
    EXPECT_EQ(back, paths);
    EXPECT_EQ(data.GetFormat(), wxDataFormat(wxDF_FILENAME));
}

TEST(DragFiles, NamesInsideASelectedFolderGoWithIt) {
    // A trailing "/" marks a folder, and a folder covers the names below it wherever it stands in
    // the selection: "x/y/" absorbs "x/y/z.txt" but leaves "x/other.txt". Repeated names collapse
    // into one.
    struct Case {
        std::vector<std::string> selected, offered;
    } cases[] = {
        {{"sub/", "sub/a.txt", "sub/deep/b.txt", "top.txt"}, {"sub/", "top.txt"}},
        {{"sub/a.txt", "sub/"}, {"sub/"}},
        {{"sub/a.txt", "subway/b.txt", "sub"}, {"sub/a.txt", "subway/b.txt", "sub"}},  // "sub" is a file
        {{"x/y/", "x/y/z.txt", "x/other.txt"}, {"x/y/", "x/other.txt"}},
        {{"a.txt", "a.txt"}, {"a.txt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(TopmostNames(c.selected), c.offered) << c.selected[0];
}
