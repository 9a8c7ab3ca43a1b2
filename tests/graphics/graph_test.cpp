#include <gtest/gtest.h>

#include "graphics/graph_fixture.h"
#include "graphics/image_test_util.h"
#include "runtime/runtime.h"

namespace {

constexpr uint32_t kGreen = 0x00FF00;

// A sprite with a pattern no two columns or rows share, on green.
Picture Sprite(int w, int h, uint32_t seed) {
    Picture p(w, h, kGreen);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x + y) % 3 != 0)
                p.at(x, y) = (seed + uint32_t(x) * 0x0A0000 + uint32_t(y) * 0x000B03) & 0xF8FCF8;
    return p;
}

}  // namespace

TEST_F(GraphTest, HandleRules) {
    // The first graph gets slot 0 and check 0.
    const int first = CreateSizedGraph(4, 4, 0, 0, 0);
    EXPECT_EQ(first, 0x08000000);
    const int second = CreateSizedGraph(4, 4, 0, 0, 0);
    EXPECT_EQ(second, 0x08010001);

    struct Case {
        int value;
        bool valid;
        const char* what;
    };
    const Case cases[] = {
        {first, true, "live"},
        {SCREEN_BACK, false, "back screen"},
        {SCREEN_FRONT, false, "front screen"},
        {-1, false, "negative"},
        {first | 0x8000, false, "bit 15"},
        {(first & ~0x78000000) | (HANDLE_SURFACE2D << 27), false, "other type"},
        {first + (1 << 16), false, "wrong check"},
        {0x08000000 | 7, false, "empty slot"},
        {0, false, "zero"},
    };
    for (const Case& c : cases) EXPECT_EQ(FindGraphRecord(c.value) != nullptr, c.valid) << c.what;

    // Screen values answer with the screen size.
    int w = 0, h = 0;
    EXPECT_EQ(QueryGraphSize(SCREEN_BACK, &w, &h), 0);
    EXPECT_EQ(w * 10000 + h, 640 * 10000 + 480);
    EXPECT_EQ(QueryGraphSize(SCREEN_FRONT, nullptr, &h), 0);
    EXPECT_EQ(QueryGraphSize(-3, &w, &h), -1);

    // usedEnd with holes: removing a lower slot keeps the end; new records
    // go to the end, not into the hole.
    const int third = CreateSizedGraph(4, 4, 0, 0, 0);
    EXPECT_EQ(DestroyGraph(second), 0);
    EXPECT_EQ(g_graphics.run.graphs.usedEnd, 3);
    const int fourth = CreateSizedGraph(4, 4, 0, 0, 0);
    EXPECT_EQ(HandleIndex(fourth), 3);
    EXPECT_EQ(DestroyGraph(second), -1);  // stale
    // Removing the highest drops the end past every empty slot below it.
    EXPECT_EQ(DestroyGraph(fourth), 0);
    EXPECT_EQ(DestroyGraph(third), 0);
    EXPECT_EQ(g_graphics.run.graphs.usedEnd, 1);

    // The check number wraps after 2047; a stale handle of slot 1 comes
    // back to life only when slot 1 gets the same check again.
    int notify = 7;
    EXPECT_EQ(SetGraphDeleteNotify(first, &notify), 0);
    EXPECT_EQ(notify, 0);
    int held = -1;
    for (int i = 0; i < 2048; ++i) {
        const int g = CreateSizedGraph(1, 1, 0, 0, 0);
        ASSERT_NE(g, -1);
        if (i == 0) held = g;
        ASSERT_EQ(HandleIndex(g), 1);
        if (i > 0) {
            EXPECT_EQ(FindGraphRecord(held), nullptr);
        }
        DestroyGraph(g);
    }
    const int again = CreateSizedGraph(1, 1, 0, 0, 0);
    EXPECT_EQ(again, held);
    EXPECT_NE(FindGraphRecord(held), nullptr);
    DestroyAllGraphs();
    EXPECT_EQ(notify, 1);
    EXPECT_EQ(g_graphics.run.graphs.count, 0);
}

TEST_F(GraphTest, FullTableTakesTheFirstHole) {
    g_graphics.run.graphs.usedEnd = kGraphTableSize;  // as if every slot had been used
    const int a = CreateGraphRecord(1, 1, 0, 0, 0);
    EXPECT_EQ(HandleIndex(a), 0);
    g_graphics.run.graphs.usedEnd = 1;
    DestroyGraph(a);
}

TEST_F(GraphTest, DeriveCutsAtTheEdgeAndSharesPixels) {
    const int parent = CreateSizedGraph(64, 16, 0, 0, 0);
    EXPECT_EQ(DeriveGraph(64, 0, 4, 4, parent), -1);
    EXPECT_EQ(DeriveGraph(0, 16, 4, 4, parent), -1);
    EXPECT_EQ(DeriveGraph(-1, 0, 4, 4, parent), -1);
    EXPECT_EQ(DeriveGraph(0, 0, 0, 4, parent), -1);
    const int child = DeriveGraph(60, 4, 16, 16, parent);
    ASSERT_NE(child, -1);
    const GraphRecord* c = FindGraphRecord(child);
    EXPECT_EQ(c->width, 4);
    EXPECT_EQ(c->height, 12);
    EXPECT_EQ(c->sourceX, 60);
    const int image = FindSurface2D(c->surfaces[0])->imageSurface;
    EXPECT_EQ(FindImageSurface(image)->refCount, 2);
    DestroyGraph(parent);
    ASSERT_NE(FindImageSurface(image), nullptr);
    EXPECT_EQ(FindImageSurface(image)->refCount, 1);
    DestroyGraph(child);
    EXPECT_EQ(FindImageSurface(image), nullptr);
}

TEST_F(GraphTest, ImageSurfaceKindLockAndFill) {
    // An alpha graph without texture: a memory image of format 13.
    const int g = CreateSizedGraph(8, 8, 0, 1, 0);
    const int image = FindSurface2D(FindGraphRecord(g)->surfaces[0])->imageSurface;
    ImageSurface* s = FindImageSurface(image);
    EXPECT_EQ(s->memImgFlag, 1);
    EXPECT_EQ(s->formatIndex, 13);
    EXPECT_EQ(s->flags.systemMemory, 1);
    int pitch = 0, pitch2 = 0;
    void *p = nullptr, *p2 = nullptr;
    const QvRect r = {2, 1, 4, 4};
    EXPECT_EQ(LockImageSurface(image, &pitch, &p, 0, &r, nullptr), 0);
    EXPECT_EQ(p, static_cast<uint8_t*>(s->memImg.pixels) + pitch + 8);
    EXPECT_EQ(LockImageSurface(image, &pitch2, &p2, 0, nullptr, nullptr), -2);
    EXPECT_EQ(p2, p);
    EXPECT_EQ(UnlockImageSurface(image, nullptr), 0);
    EXPECT_EQ(s->lockCount, 1);
    EXPECT_EQ(UnlockImageSurface(image, nullptr), 0);
    EXPECT_EQ(UnlockImageSurface(image, nullptr), -1);
    EXPECT_EQ(FillImageSurface(image, 0x12, 0x34, 0x56, 0x78), 0);
    uint32_t v;
    memcpy(&v, s->memImg.pixels, 4);
    EXPECT_EQ(v, 0x78123456u);
}

TEST_F(GraphTest, DividedGraphsOnThreeWidths) {
    struct Case {
        int width;
        int result;
        int lastWidth;
    };
    const Case cases[] = {{160, 0, 16}, {150, 0, 6}, {144, -1, 0}};
    for (const Case& c : cases) {
        Picture p(c.width, 16);
        for (int x = 0; x < c.width; ++x)
            for (int y = 0; y < 16; ++y) p.at(x, y) = uint32_t(x) << 16 | uint32_t(y);
        const std::string path = WriteBmp("strip" + std::to_string(c.width) + ".bmp", p);
        int handles[12];
        for (int& h : handles) h = 12345;
        EXPECT_EQ(LoadDividedGraphFromFile(path.c_str(), 10, 10, 1, 16, 16, handles), c.result)
            << c.width;
        if (c.result == 0) {
            for (int i = 0; i < 10; ++i) {
                const GraphRecord* r = FindGraphRecord(handles[i]);
                ASSERT_NE(r, nullptr) << c.width << " cell " << i;
                EXPECT_EQ(r->sourceX, 16 * i);
                EXPECT_EQ(r->width, i == 9 ? c.lastWidth : 16);
                EXPECT_STREQ(r->fileName, path.c_str());
            }
            EXPECT_EQ(handles[10], 12345);  // beyond `total`: untouched
            // The base graph is gone; only the ten cells remain, sharing one image.
            EXPECT_EQ(g_graphics.run.graphs.count, 10);
            EXPECT_EQ(g_graphics.run.imageSurfaces.count, 1);
            // A cell draws its own columns.
            ClearTargetScreen();
            EXPECT_EQ(DrawGraphAt(0, 0, handles[3], 0), 0);
            EXPECT_EQ(Back().at(5, 2), uint32_t(48 + 5) << 16 | 2u);
            for (int i = 0; i < 10; ++i) DestroyGraph(handles[i]);
        } else {
            EXPECT_EQ(g_graphics.run.graphs.count, 0);
            EXPECT_EQ(handles[9], -1);
        }
        EXPECT_EQ(g_graphics.run.imageSurfaces.count, 0);
    }
}

TEST_F(GraphTest, DividedGraphArgumentsRefused) {
    const std::string path = WriteBmp("d.bmp", Picture(32, 32));
    int handles[4];
    struct Case {
        int total, across, down, w, h;
    };
    const Case cases[] = {{0, 2, 2, 16, 16}, {4, 0, 2, 16, 16},  {4, 2, -1, 16, 16},
                          {4, 2, 2, 0, 16},  {4, 2, 2, 16, -16}, {4, 2, 2, 0x7FFFFFF0, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(
            LoadDividedGraphFromFile(path.c_str(), c.total, c.across, c.down, c.w, c.h, handles),
            -1)
            << c.total << " " << c.across << " " << c.down << " " << c.w << " " << c.h;
    EXPECT_EQ(g_graphics.run.graphs.count, 0);
    // A huge cell size must not wrap the second cell's start back into the image.
    int two[2];
    EXPECT_EQ(LoadDividedGraphFromFile(path.c_str(), 2, 2, 1, 0x7FFFFFFF, 8, two), -1);
    EXPECT_EQ(g_graphics.run.graphs.count, 0);
}

TEST_F(GraphTest, CompanionAlpha) {
    char name[260];
    struct Case {
        const char* path;
        const char* companion;
    };
    const Case cases[] = {{"data/img_main.bmp", "data/img_main_a.bmp"},
                          {"old.dir/pic", "old_a.dir/pic"},
                          {"pic", "pic_a"}};
    for (const Case& c : cases) {
        ASSERT_EQ(AlphaCompanionName(c.path, name, sizeof name), 0);
        EXPECT_STREQ(name, c.companion);
    }
    const std::string longPath(258, 'x');
    EXPECT_EQ(AlphaCompanionName(longPath.c_str(), name, sizeof name), -1);

    Picture p(4, 2, 0x336699), grey(4, 2);
    for (int x = 0; x < 4; ++x) grey.at(x, 0) = grey.at(x, 1) = uint32_t(x * 80) * 0x010101;
    const std::string path = WriteBmp("pic.bmp", p);
    const int plain = LoadGraphFromFile(path.c_str());
    ASSERT_NE(plain, -1);
    EXPECT_EQ(FindGraphRecord(plain)->flags.alpha, 0);
    WriteBmp("pic_a.bmp", grey);
    const int withAlpha = LoadGraphFromFile(path.c_str());
    ASSERT_NE(withAlpha, -1);
    const GraphRecord* r = FindGraphRecord(withAlpha);
    EXPECT_EQ(r->flags.alpha, 1);
    const MEMIMG& m = FindImageSurface(FindSurface2D(r->surfaces[0])->imageSurface)->memImg;
    for (int x = 0; x < 4; ++x) {
        uint32_t v;
        memcpy(&v, static_cast<uint8_t*>(m.pixels) + m.pitch + 4 * x, 4);
        EXPECT_EQ(v >> 24, uint32_t(x * 80)) << x;
        EXPECT_EQ(v & 0xFFFFFF, 0x336699u);
    }
    // A companion of another size fails the load.
    WriteBmp("pic_a.bmp", Picture(3, 2));
    EXPECT_EQ(LoadGraphFromFile(path.c_str()), -1);
}

TEST_F(GraphTest, LoadFailuresAndNames) {
    EXPECT_EQ(LoadGraphFromFile("missing.bmp"), -1);
    dir.Write("junk.bmp", "not an image at all");
    EXPECT_EQ(LoadGraphFromFile("junk.bmp"), -1);
    int h[2];
    EXPECT_EQ(LoadDividedGraphFromFile("junk.bmp", 2, 2, 1, 1, 1, h), -1);
    EXPECT_EQ(g_graphics.run.graphs.count, 0);

    // A name too long for fileName is stored empty, never cut.
    const std::string longName = std::string(70, 'n') + ".bmp";
    WriteBmp(longName, Picture(2, 2));
    const int g = LoadGraphFromFile(longName.c_str());
    ASSERT_NE(g, -1);
    EXPECT_STREQ(FindGraphRecord(g)->fileName, "");
    EXPECT_EQ(SetGraphSourceName(g, "short.bmp"), 0);
    EXPECT_STREQ(FindGraphRecord(g)->fileName, "short.bmp");
    // Copying the field onto itself keeps it.
    GraphRecord* r = FindGraphRecord(g);
    EXPECT_EQ(SetGraphSourceName(g, r->fileName), 0);
    EXPECT_STREQ(r->fileName, "short.bmp");
    EXPECT_NE(r->loadDirectory[0], '\0');
}

TEST_F(GraphTest, TransparentColourAppliesToGraphsMadeAfterwards) {
    Picture p(4, 1, kGreen);
    p.at(0, 0) = 0x000000;
    p.at(1, 0) = 0xFF0000;
    const std::string path = WriteBmp("k.bmp", p);
    const int before = LoadGraphFromFile(path.c_str());
    EXPECT_EQ(SetTransparentColor(0, 255, 0), 0);
    const int after = LoadGraphFromFile(path.c_str());
    FillMemImg(&g_screens.backMemImg, nullptr, 0x123456);
    EXPECT_EQ(DrawGraphAt(0, 0, before, 1), 0);
    EXPECT_EQ(DrawGraphAt(0, 1, after, 1), 0);
    EXPECT_EQ(DrawGraphAt(0, 2, after, 0), 0);
    const Picture b = Back();
    const uint32_t want[3][4] = {{0x123456, 0xFF0000, kGreen, kGreen},
                                 {0x000000, 0xFF0000, 0x123456, 0x123456},
                                 {0x000000, 0xFF0000, kGreen, kGreen}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(b.at(x, y), want[y][x]) << x << "," << y;
}

TEST_F(GraphTest, DrawStateRules) {
    const int g = CreateSizedGraph(64, 64, 0, 0, 0);
    QvRect a;
    SetDrawClip(700, 500, -10, -20);
    GetDrawClip(&a);
    EXPECT_EQ(a.left + a.top, 0);
    EXPECT_EQ(a.right * 1000 + a.bottom, 640480);
    SetDrawClip(0, 0, 0, 480);
    FillMemImg(&g_screens.backMemImg, nullptr, 0x010203);
    EXPECT_EQ(DrawGraphAt(0, 0, g, 0), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, 12345, 0), -1);  // the handle is checked even with an empty area
    EXPECT_EQ(Back().at(0, 0), 0x010203u);
    SetDrawClip(0, 0, 640, 480);
    EXPECT_EQ(DrawGraphAt(0, 0, 12345, 0), -1);

    SetBlendState(1, 300);
    EXPECT_EQ(g_graphics.run.draw.blendParam, 255);
    SetBrightRgb(255, 0, 128);
    SetBrightRgb(255, 128, 0);
    EXPECT_EQ(g_graphics.run.draw.drawBright[2] * 65536 + g_graphics.run.draw.drawBright[1] * 256 +
                  g_graphics.run.draw.drawBright[0],
              0xFF8000);
    SetBlendState(0, 0);

    // A blend graph smaller than the graph drawn refuses the draw.
    const int small = CreateSizedGraph(32, 32, 0, 0, 0);
    EXPECT_EQ(SelectBlendGraph(small, 10, 10), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, g, 0), -1);
    EXPECT_EQ(SelectBlendGraph(-1, 0, 0), 0);

    // A failing SetTargetScreen keeps the old target and its area.
    SetDrawClip(10, 10, 20, 20);
    EXPECT_EQ(SetTargetScreen(0x08001234), -1);
    EXPECT_EQ(GetTargetScreen(), SCREEN_BACK);
    EXPECT_EQ(g_graphics.run.draw.targetMemImg, &g_screens.backMemImg);
    // Same size keeps the area; another size resets it to the whole target.
    EXPECT_EQ(SetTargetScreen(SCREEN_FRONT), 0);
    GetDrawClip(&a);
    EXPECT_EQ(a.left * 100 + a.right, 1020);
    EXPECT_EQ(SetTargetScreen(g), 0);
    GetDrawClip(&a);
    EXPECT_EQ(a.right * 1000 + a.bottom, 64064);
    EXPECT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    GetDrawClip(&a);
    EXPECT_EQ(a.right * 1000 + a.bottom, 640480);
    // Destroying the target graph leaves drawing with no target.
    EXPECT_EQ(SetTargetScreen(g), 0);
    DestroyGraph(g);
    EXPECT_EQ(GetTargetScreen(), g);
    EXPECT_EQ(DrawGraphAt(0, 0, small, 0), -1);
    EXPECT_EQ(ClearTargetScreen(), 0);
}

// Golden frames: scenes drawn by the engine against the same scenes painted
// by the model's plain loops.
class GoldenFrame : public GraphTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override { Start(GetParam()); }
};

TEST_P(GoldenFrame, KeyedClippedMirroredAndDrawableGraph) {
    SetTransparentColor(0, 255, 0);
    const Picture sprite = Sprite(32, 32, 0x203040);
    const Picture strip = Sprite(64, 16, 0x806020);
    const int s = LoadGraphFromFile(WriteBmp("sprite.bmp", sprite).c_str());
    const int t = LoadGraphFromFile(WriteBmp("strip.bmp", strip).c_str());
    ASSERT_NE(s, -1);
    ASSERT_NE(t, -1);
    Picture want(640, 480, 0);
    ASSERT_EQ(ClearTargetScreen(), 0);

    // Keyed sprites, some crossing every edge of the screen.
    const int spots[][2] = {{10, 10}, {-12, 40}, {620, 100}, {300, -20}, {200, 460}, {-31, -31}};
    for (const auto& at : spots) {
        ASSERT_EQ(DrawGraphAt(at[0], at[1], s, 1), 0);
        ModelBlit(&want, sprite, at[0], at[1], 0, 0, 32, 32, true, kGreen);
    }
    // An unkeyed draw keeps the green.
    DrawGraphAt(400, 300, s, 0);
    ModelBlit(&want, sprite, 400, 300, 0, 0, 32, 32, false, 0);
    // Region draws: columns 16..31 at x 100..115, plain and mirrored.
    ASSERT_EQ(DrawGraphRegion(100, 50, 16, 0, 16, 16, t, 1, 0), 0);
    ModelBlit(&want, strip, 100, 50, 16, 0, 16, 16, true, kGreen);
    ASSERT_EQ(DrawGraphRegion(100, 80, 16, 0, 16, 16, t, 1, 1), 0);
    ModelBlit(&want, strip, 100, 80, 16, 0, 16, 16, true, kGreen, true);
    // A region crossing the screen's edge, and one inside a narrowed area.
    DrawGraphRegion(630, 200, 8, 0, 24, 16, t, 0, 0);
    ModelBlit(&want, strip, 630, 200, 8, 0, 24, 16, false, 0);
    SetDrawClip(150, 0, 170, 480);
    DrawGraphRegion(140, 250, 0, 0, 64, 16, t, 1, 1);
    ModelBlit(&want, strip, 140, 250, 0, 0, 64, 16, true, kGreen, true, 150, 0, 170, 480);
    SetDrawClip(0, 0, 640, 480);
    // A whole mirrored graph.
    ASSERT_EQ(DrawGraphMirroredInternal(500, 20, s, 1), 0);
    ModelBlit(&want, sprite, 500, 20, 0, 0, 32, 32, true, kGreen, true);

    // A drawable graph: cleared, drawn into, then drawn onto the back screen.
    g_graphics.run.drawValidCreate = 1;
    const int canvas = CreateSizedGraph(48, 40, 0, 0, 0);
    g_graphics.run.drawValidCreate = 0;
    ASSERT_NE(canvas, -1);
    ASSERT_EQ(SetTargetScreen(canvas), 0);
    ASSERT_EQ(ClearTargetScreen(), 0);
    ASSERT_EQ(DrawGraphAt(20, 12, s, 1), 0);
    ASSERT_EQ(DrawGraphRegion(0, 0, 4, 0, 8, 8, t, 1, 1), 0);
    ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    Picture small(48, 40, 0);
    ModelBlit(&small, sprite, 20, 12, 0, 0, 32, 32, true, kGreen);
    ModelBlit(&small, strip, 0, 0, 4, 0, 8, 8, true, kGreen, true);
    ASSERT_EQ(DrawGraphAt(560, 400, canvas, 0), 0);
    ModelBlit(&want, small, 560, 400, 0, 0, 48, 40, false, 0);

    EXPECT_EQ(Diff(Back(), Expect(want)), "");
}

INSTANTIATE_TEST_SUITE_P(Depths, GoldenFrame, ::testing::Values(32, 16));

// The game's own files: a title frame and a play frame, against the model
// fed by an independent BMP reader and libjpeg.
TEST_F(GraphTest, GameFilesTitleAndPlayFrames) {
    const std::string data = std::string(QV_SOURCE_DIR) + "/data/";
    SetTransparentColor(0, 255, 0);
    const int title = LoadGraphFromFile((data + "img_title.jpg").c_str());
    const int common = LoadGraphFromFile((data + "img_common.bmp").c_str());
    const int imo = LoadGraphFromFile((data + "img_imo.bmp").c_str());
    const int enemy0 = LoadGraphFromFile((data + "img_enemy00.bmp").c_str());
    const int enemy1 = LoadGraphFromFile((data + "img_enemy01.bmp").c_str());
    int wall[3], player[22], digits[10], sparkle[5], star[20];
    ASSERT_EQ(LoadDividedGraphFromFile((data + "img_wall.bmp").c_str(), 3, 1, 3, 32, 32, wall), 0);
    ASSERT_EQ(LoadDividedGraphFromFile((data + "img_main.bmp").c_str(), 22, 11, 2, 32, 32, player),
              0);
    ASSERT_EQ(
        LoadDividedGraphFromFile((data + "img_number.bmp").c_str(), 10, 10, 1, 16, 16, digits), 0);
    ASSERT_EQ(LoadDividedGraphFromFile((data + "img_imoget.bmp").c_str(), 5, 5, 1, 32, 32, sparkle),
              0);
    ASSERT_EQ(LoadDividedGraphFromFile((data + "img_enemy02.bmp").c_str(), 20, 20, 1, 32, 32, star),
              0);
    for (int g : {title, common, imo, enemy0, enemy1}) ASSERT_NE(g, -1);

    const Picture pTitle = ReadJpeg(data + "img_title.jpg");
    const Picture pCommon = ReadBmp24(data + "img_common.bmp");
    const Picture pWall = ReadBmp24(data + "img_wall.bmp");
    const Picture pMain = ReadBmp24(data + "img_main.bmp");
    const Picture pNumber = ReadBmp24(data + "img_number.bmp");
    const Picture pImo = ReadBmp24(data + "img_imo.bmp");
    const Picture pE0 = ReadBmp24(data + "img_enemy00.bmp");
    const Picture pE1 = ReadBmp24(data + "img_enemy01.bmp");
    const Picture pStar = ReadBmp24(data + "img_enemy02.bmp");
    ASSERT_EQ(pTitle.width, 200);
    ASSERT_EQ(pCommon.width, 288);

    // Title: the picture tiled over the screen, the prompt on top.
    ClearTargetScreen();
    Picture want(640, 480, 0);
    for (int y = 0; y < 480; y += 200)
        for (int x = 0; x < 640; x += 200) {
            DrawGraphAt(x, y, title, 0);
            ModelBlit(&want, pTitle, x, y, 0, 0, 200, 200, false, 0);
        }
    DrawGraphRegion(177, 400, 0, 100, 285, 14, common, 1, 0);
    ModelBlit(&want, pCommon, 177, 400, 0, 100, 285, 14, true, kGreen);
    EXPECT_EQ(Diff(Back(), want), "") << "title";

    // Play: walls, background, player, potatoes, enemies, score panel.
    ClearTargetScreen();
    want = Picture(640, 480, 0);
    for (int row = 0; row < 15; ++row)
        for (int col = 0; col < 21; ++col) {
            const int cell = row == 0 ? 0 : row == 14 ? 1 : 2;
            DrawGraphAt(col * 32 - 8, row * 32, wall[cell], 0);
            ModelBlit(&want, pWall, col * 32 - 8, row * 32, 0, cell * 32, 32, 32, false, 0);
        }
    DrawGraphAt(120, 200, player[1], 1);
    ModelBlit(&want, pMain, 120, 200, 32, 0, 32, 32, true, kGreen);
    DrawGraphRegion(180, 200, 0, 0, 32, 32, player[13], 1, 1);
    ModelBlit(&want, pMain, 180, 200, 64, 32, 32, 32, true, kGreen, true);
    for (int i = 0; i < 30; ++i) {
        const int x = (i * 97) % 660 - 20, y = 40 + (i * 53) % 380;
        DrawGraphAt(x, y, imo, 1);
        ModelBlit(&want, pImo, x, y, 0, 0, 32, 32, true, kGreen);
    }
    DrawGraphAt(400, 120, enemy0, 1);
    ModelBlit(&want, pE0, 400, 120, 0, 0, 64, 64, true, kGreen);
    DrawGraphAt(-300, 300, enemy1, 1);
    ModelBlit(&want, pE1, -300, 300, 0, 0, 836, 32, true, kGreen);
    for (int i = 0; i < 8; ++i) {
        DrawGraphAt(60 + i * 70, 380, star[(i * 3) % 20], 1);
        ModelBlit(&want, pStar, 60 + i * 70, 380, ((i * 3) % 20) * 32, 0, 32, 32, true, kGreen);
    }
    DrawGraphRegion(8, 8, 0, 0, 82, 51, common, 1, 0);
    ModelBlit(&want, pCommon, 8, 8, 0, 0, 82, 51, true, kGreen);
    const int score[6] = {0, 0, 1, 2, 5, 0};
    for (int i = 0; i < 6; ++i) {
        DrawGraphAt(96 + i * 16, 8, digits[score[i]], 1);
        ModelBlit(&want, pNumber, 96 + i * 16, 8, score[i] * 16, 0, 16, 16, true, kGreen);
    }
    EXPECT_EQ(Diff(Back(), want), "") << "play";
    (void)sparkle;
}

// A blend graph weights each source pixel by the graph's grey value at the
// same place. Ratio 128 with range 255 makes the weight the grey value
// itself, so each channel is (d x 256 + (s - d) x g) >> 8, worked out by hand
// below for d = 0x204060 and s = 0xF0C040.
TEST_F(GraphTest, BlendGraphWeightsEachPixel) {
    const int base = LoadGraphFromFile(WriteBmp("d.bmp", Picture(4, 1, 0x204060)).c_str());
    const int src = LoadGraphFromFile(WriteBmp("s.bmp", Picture(4, 1, 0xF0C040)).c_str());
    Picture grey(4, 1);
    grey.at(0, 0) = 0x000000;
    grey.at(1, 0) = 0x404040;
    grey.at(2, 0) = 0xC8C8C8;
    grey.at(3, 0) = 0xFFFFFF;
    const int blend = LoadBlendGraphFile(WriteBmp("g.bmp", grey).c_str());
    ASSERT_NE(base, -1);
    ASSERT_NE(src, -1);
    ASSERT_NE(blend, -1);
    ASSERT_EQ(ClearTargetScreen(), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, base, 0), 0);
    ASSERT_EQ(SelectBlendGraph(blend, 128, 255), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, src, 0), 0);
    const uint32_t want[4] = {0x204060, 0x546058, 0xC2A447, 0xEFBF40};
    Picture b = Back();
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.at(10 + x, 10), want[x]) << x;

    // A graph loaded the ordinary way serves as well: its grey image is made
    // from its own pixels when first needed.
    const int plain = LoadGraphFromFile("g.bmp");
    ASSERT_EQ(SelectBlendGraph(plain, 128, 255), 0);
    ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
    ASSERT_EQ(DrawGraphAt(10, 12, base, 0), 0);
    ASSERT_EQ(SelectBlendGraph(plain, 128, 255), 0);
    ASSERT_EQ(DrawGraphAt(10, 12, src, 0), 0);
    b = Back();
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.at(10 + x, 12), want[x]) << x;

    // Drawing into the blend graph changes its weights: cleared to black,
    // it lets nothing of the source through.
    ASSERT_EQ(SetTargetScreen(plain), 0);
    ASSERT_EQ(ClearTargetScreen(), 0);
    ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
    ASSERT_EQ(DrawGraphAt(10, 14, base, 0), 0);
    ASSERT_EQ(SelectBlendGraph(plain, 128, 255), 0);
    ASSERT_EQ(DrawGraphAt(10, 14, src, 0), 0);
    b = Back();
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.at(10 + x, 14), 0x204060u) << x;

    // A cell of a larger picture weights by its own part of the grey image.
    Picture halves(8, 1, 0x000000);
    for (int x = 4; x < 8; ++x) halves.at(x, 0) = 0xFFFFFF;
    const int sheet = LoadGraphFromFile(WriteBmp("h.bmp", halves).c_str());
    const int dark = DeriveGraph(0, 0, 4, 1, sheet), light = DeriveGraph(4, 0, 4, 1, sheet);
    ASSERT_NE(light, -1);
    for (const int cell : {dark, light}) {
        ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
        ASSERT_EQ(DrawGraphAt(10, 16, base, 0), 0);
        ASSERT_EQ(SelectBlendGraph(cell, 128, 255), 0);
        ASSERT_EQ(DrawGraphAt(10, 16, src, 0), 0);
        b = Back();
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(b.at(10 + x, 16), cell == dark ? want[0] : want[3]) << x;
    }

    // Ratio and range are clamped; -1 clears the selection, an invalid
    // handle is refused and changes nothing.
    ASSERT_EQ(SelectBlendGraph(blend, 300, -5), 0);
    EXPECT_EQ(g_graphics.run.draw.blendGraphRatio * 1000 + g_graphics.run.draw.blendGraphRange,
              255000);
    EXPECT_EQ(SelectBlendGraph(0x08007777, 1, 1), -1);
    EXPECT_EQ(g_graphics.run.draw.blendGraph, blend);
    ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
    EXPECT_EQ(g_graphics.run.draw.blendGraph, -1);
    EXPECT_EQ(LoadBlendGraphFile("missing.bmp"), -1);
}

class GraphTest16 : public GraphTest {
  protected:
    void SetUp() override { Start(16); }
};

// On a 16-bit screen the graph's own red keeps 5 bits; a blend graph loaded
// as one keeps every grey level of the picture.
TEST_F(GraphTest16, BlendGraphKeepsAllGreyLevels) {
    Picture grey(3, 1);
    grey.at(0, 0) = 0x030303;
    grey.at(1, 0) = 0x7B7B7B;
    grey.at(2, 0) = 0xC8C8C8;
    const int g = LoadBlendGraphFile(WriteBmp("g.bmp", grey).c_str());
    ASSERT_NE(g, -1);
    const GraphRecord* r = FindGraphRecord(g);
    const MEMIMG* m = ImageSurfaceGrayImage(FindSurface2D(r->surfaces[0])->imageSurface);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->pixelKind, KIND_GRAY8);
    const uint8_t* px = static_cast<const uint8_t*>(m->pixels);
    EXPECT_EQ(px[0] * 65536 + px[1] * 256 + px[2], 0x037BC8);
}

// Clearing a graph target is a filled rectangle: the blend mode applies, and
// a graph with alpha stays as it was.
TEST_F(GraphTest, ClearingAGraphTarget) {
    g_graphics.run.drawValidCreate = 1;
    const int canvas = CreateSizedGraph(2, 1, 0, 0, 0);
    g_graphics.run.drawValidCreate = 0;
    const int colour = LoadGraphFromFile(WriteBmp("c.bmp", Picture(2, 1, 0xC86432)).c_str());
    ASSERT_EQ(SetTargetScreen(canvas), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, colour, 0), 0);
    SetBlendState(BLEND_ALPHA, 128);
    ASSERT_EQ(ClearTargetScreen(), 0);  // each channel d + trunc(128 x (0 - d) / 255)
    SetBlendState(BLEND_NONE, 0);
    ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, canvas, 0), 0);
    EXPECT_EQ(Back().at(1, 0), 0x643219u);

    const int alpha = CreateSizedGraph(2, 1, 0, 1, 0);
    ASSERT_NE(alpha, -1);
    ASSERT_EQ(FillGraphSurfaces(FindGraphRecord(alpha), 255, 0, 0, 128), 0);
    const MEMIMG& m =
        FindImageSurface(FindSurface2D(FindGraphRecord(alpha)->surfaces[0])->imageSurface)->memImg;
    ASSERT_EQ(m.hasAlpha, 1);
    const std::vector<uint8_t> before(static_cast<uint8_t*>(m.pixels),
                                      static_cast<uint8_t*>(m.pixels) + m.pitch);
    ASSERT_EQ(SetTargetScreen(alpha), 0);
    ASSERT_EQ(ClearTargetScreen(), 0);
    EXPECT_EQ(memcmp(before.data(), m.pixels, before.size()), 0);
    ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
}

namespace {

// The model of a stretched draw by whole factors: destination pixel (i, j)
// of the rectangle shows source pixel (sx + i x sw / dw, sy + j x sh / dh),
// counted from the far side when mirrored.
void ModelStretch(Picture* dst, const Picture& src, int x1, int y1, int x2, int y2, int sx, int sy,
                  int sw, int sh, bool keyed, uint32_t key) {
    const bool mx = x2 < x1, my = y2 < y1;
    const int l = mx ? x2 : x1, t = my ? y2 : y1, dw = mx ? x1 - x2 : x2 - x1,
              dh = my ? y1 - y2 : y2 - y1;
    for (int j = 0; j < dh; ++j)
        for (int i = 0; i < dw; ++i) {
            int u = i * sw / dw, v = j * sh / dh;
            if (mx) u = sw - 1 - u;
            if (my) v = sh - 1 - v;
            const uint32_t c = src.at(sx + u, sy + v);
            if (keyed && c == key) continue;
            if (l + i < 0 || t + j < 0 || l + i >= dst->width || t + j >= dst->height) continue;
            dst->at(l + i, t + j) = c;
        }
}

}  // namespace

// The engine-internal draws: stretched (and mirrored either way), four
// corners, a stretched region, and a capture of the target into a graph.
TEST_P(GoldenFrame, StretchedCornersRegionAndCapture) {
    SetTransparentColor(0, 255, 0);
    const Picture sprite = Sprite(16, 8, 0x304050);
    const int s = LoadGraphFromFile(WriteBmp("sprite.bmp", sprite).c_str());
    ASSERT_NE(s, -1);
    Picture want(640, 480, 0);
    ASSERT_EQ(ClearTargetScreen(), 0);

    ASSERT_EQ(DrawGraphStretchedInternal(10, 10, 42, 26, s, 1), 0);
    ModelStretch(&want, sprite, 10, 10, 42, 26, 0, 0, 16, 8, true, kGreen);
    ASSERT_EQ(DrawGraphStretchedInternal(90, 10, 58, 26, s, 0), 0);  // mirrored left to right
    ModelStretch(&want, sprite, 90, 10, 58, 26, 0, 0, 16, 8, false, 0);
    ASSERT_EQ(DrawGraphStretchedInternal(100, 42, 148, 18, s, 1), 0);  // 3x, upside down
    ModelStretch(&want, sprite, 100, 42, 148, 18, 0, 0, 16, 8, true, kGreen);
    EXPECT_EQ(DrawGraphStretchedInternal(0, 0, 1, 1, 0x08001234, 0), -1);

    // Four corners on the graph's own rectangle: the plain picture.
    ASSERT_EQ(DrawGraphCornersInternal(200, 10, 216, 10, 216, 18, 200, 18, s, 1), 0);
    ModelBlit(&want, sprite, 200, 10, 0, 0, 16, 8, true, kGreen);

    // Columns 4..7 of the graph doubled, plain and mirrored.
    ASSERT_EQ(DrawGraphRegionStretchedInternal(200, 100, 208, 116, 4, 0, 4, 8, s, 0), 0);
    ModelStretch(&want, sprite, 200, 100, 208, 116, 4, 0, 4, 8, false, 0);
    ASSERT_EQ(DrawGraphRegionStretchedInternal(228, 100, 220, 116, 4, 0, 4, 8, s, 0), 0);
    ModelStretch(&want, sprite, 228, 100, 220, 116, 4, 0, 4, 8, false, 0);
    EXPECT_EQ(Diff(Back(), Expect(want)), "");

    // A capture of the target takes exactly the graph's size from inside it.
    const int shot = CreateSizedGraph(16, 8, 0, 0, 0);
    ASSERT_EQ(CaptureTargetToGraph(200, 100, 216, 108, shot, 0), 0);
    EXPECT_EQ(CaptureTargetToGraph(200, 100, 217, 108, shot, 0), -1);
    EXPECT_EQ(CaptureTargetToGraph(640, 100, 656, 108, shot, 0), -1);  // starts past the edge
    EXPECT_EQ(CaptureTargetToGraph(0, 0, 16, 8, 0x08001234, 0), -1);
    ASSERT_EQ(DrawGraphAt(400, 400, shot, 0), 0);
    Picture before = want;
    ModelBlit(&want, before, 400, 400, 200, 100, 16, 8, false, 0);
    // One running past the right edge takes the ten columns inside it; the
    // graph's other six keep their black.
    ASSERT_EQ(DrawGraphAt(630, 200, s, 0), 0);
    ModelBlit(&want, sprite, 630, 200, 0, 0, 10, 8, false, 0);
    const int edge = CreateBlankGraph(16, 8, 0, 0, 0);
    ASSERT_EQ(CaptureTargetToGraph(630, 200, 646, 208, edge, 0), 0);
    ASSERT_EQ(DrawGraphAt(500, 400, edge, 0), 0);
    before = want;
    ModelBlit(&want, before, 500, 400, 630, 200, 10, 8, false, 0);
    EXPECT_EQ(Diff(Back(), Expect(want)), "");
}

// The front screen in a window that lies partly off the desktop: only the
// part on the desktop can be drawn on, and the area asked for is set again
// when the window moves.
TEST_F(GraphTest, FrontScreenAreaFollowsTheWindow) {
    // The window's facts reach graphics through the runtime.
    ConnectSubsystems();
    WindowState& w = g_window;
    w.run.windowExists = 1;
    w.run.active = 1;
    w.settings.windowed = 1;
    w.run.desktopW = 600;
    w.run.desktopH = 400;
    w.run.clientX = -20;
    w.run.clientY = 10;
    ASSERT_EQ(SetTargetScreen(SCREEN_FRONT), 0);
    QvRect a;
    SetDrawClip(0, 0, 640, 480);
    GetDrawClip(&a);
    EXPECT_EQ(a.left, 20);
    EXPECT_EQ(a.top * 1000000 + a.right * 1000 + a.bottom, 620390);
    // A left edge already on the desktop stays; reversed corners are put in
    // order before the edges are raised.
    SetDrawClip(300, 200, 5, 0);
    GetDrawClip(&a);
    EXPECT_EQ(a.left * 1000 + a.right, 20300);
    w.run.clientX = 10;
    ReapplyDrawClip();
    GetDrawClip(&a);
    EXPECT_EQ(a.left * 1000 + a.right, 5300);
    // The back screen has no place on the desktop.
    ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    SetDrawClip(0, 0, 640, 480);
    GetDrawClip(&a);
    EXPECT_EQ(a.left * 1000 + a.right, 640);
    w.run.windowExists = 0;
    w.run.active = 0;
    w.settings.windowed = 0;
    w.run.desktopW = w.run.desktopH = w.run.clientX = w.run.clientY = 0;
}

// Paletted graphs serve as blend graphs too: the grey image takes the red of
// each pixel's palette entry.
TEST_F(GraphTest, PalettedBlendGraph) {
    const int g = LoadGraphFromFile(TestData("bmpsuite/g/pal8.bmp").c_str());
    ASSERT_NE(g, -1);
    const ImageSurface* img =
        FindImageSurface(FindSurface2D(FindGraphRecord(g)->surfaces[0])->imageSurface);
    ASSERT_EQ(img->memImg.paletted, 1);
    const MEMIMG* m = ImageSurfaceGrayImage(img->handle);
    ASSERT_NE(m, nullptr);
    RgbaImage want;
    ASSERT_TRUE(OracleDecodePng(LoadBytes(TestData("bmpsuite/reference/pal8.png")), &want));
    ASSERT_EQ(m->width * 1000 + m->height, want.width * 1000 + want.height);
    for (int y = 0; y < m->height; ++y)
        for (int x = 0; x < m->width; ++x)
            ASSERT_EQ(static_cast<const uint8_t*>(m->pixels)[y * m->pitch + x], want.At(x, y)[0])
                << x << "," << y;
}
