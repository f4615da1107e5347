/*
 * Checks GLTexture and MakeCheckerboard by comparing stored fields, texels read back and drawn
 * pixels with values worked out by hand. The plain tests cover padding, scale, border and board
 * bytes without opening a context; the GLTextureGLTest ones use the fixture's context. Their usual
 * path is SetImage, which only stores the bytes, then GetName, which uploads them, then a bind and
 * a comparison. The read-back helpers look at whatever is bound to GL_TEXTURE_2D, and an upload
 * leaves nothing bound, so a test has to bind the name first.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "view/GLTestContext.h"
#include "view/GLTexture.h"

namespace
{

/// A width x height image whose every byte tells its pixel and channel apart.
std::vector<unsigned char> PatternImage(unsigned int width, unsigned int height,
                                        unsigned int bytesPerPixel)
{
    std::vector<unsigned char> pixels;
    for (unsigned int i = 0; i < height; ++i)
    {
        for (unsigned int j = 0; j < width; ++j)
        {
            // Row, column and a mix of both, each cut to a byte. In a 300-pixel row 0, column 256
            // therefore repeats the 0, 0, 0 of column 0, and only alpha tells them apart: 199
            // against 255.
            pixels.push_back(static_cast<unsigned char>(i));
            pixels.push_back(static_cast<unsigned char>(j));
            pixels.push_back(static_cast<unsigned char>(i * 7 + j * 13));
            if (bytesPerPixel == 4)
            {
                // Alpha stays between 56 and 255, so it is never 0 and a border alpha of 0 shows
                // up as a change.
                pixels.push_back(static_cast<unsigned char>(255 - (i + j) % 200));
            }
        }
    }
    return pixels;
}

/// Level 0 of the bound 2D texture as tightly packed bytes of the given format.
std::vector<unsigned char> ReadBoundTexture(GLenum pixelFormat, int components)
{
    GLint width = 0;
    GLint height = 0;
    // The sizes are asked of GL, so the result covers the whole padded texture and not just the
    // image inside it.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<unsigned char> texels(std::size_t(width) * height * components);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // With the default alignment of 4, an RGB row of 2 texels would take 8 bytes instead of 6, and
    // the rows would no longer lie where the index arithmetic expects them.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, pixelFormat, GL_UNSIGNED_BYTE, texels.data());
    glPopClientAttrib();
    return texels;
}

/// Expects the image at (offsetX, offsetY) of the bound texture, texture row 0 = image row 0.
void ExpectImageInBoundTexture(const std::vector<unsigned char>& image, unsigned int width,
                               unsigned int height, GLenum pixelFormat, int components,
                               unsigned int offsetX, unsigned int offsetY)
{
    // The texture's own width is the row stride in the texels, while the image's rows are only
    // width pixels long.
    GLint textureWidth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &textureWidth);
    const std::vector<unsigned char> texels = ReadBoundTexture(pixelFormat, components);
    int mismatches = 0;
    for (unsigned int i = 0; i < height; ++i)
    {
        for (unsigned int j = 0; j < width * components; ++j)
        {
            const unsigned char expected = image[std::size_t(i) * width * components + j];
            // The offsets count texels but j counts bytes, so j is added after the multiplication.
            // For a 300 x 200 RGBA image at (106, 28) of a 512-wide texture, the first byte is (28
            // * 512 + 106) * 4 = 57768.
            const unsigned char actual =
                texels[(std::size_t(offsetY + i) * textureWidth + offsetX) * components + j];
            // The counter rises only on a difference. The first five are printed, and the rest are
            // merely counted, so a skewed image does not flood the log.
            if (expected != actual && ++mismatches <= 5)
            {
                ADD_FAILURE() << "row " << i << " byte " << j << ": texture " << int(actual)
                              << ", image " << int(expected);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(GLTextureTest, ConstructionHoldsTheDefaults)
{
    GLTexture texture;
    // GL reserves name 0 and never hands it out for a texture object, so it can stand for "not
    // uploaded".
    EXPECT_EQ(texture.name, 0u);
    EXPECT_EQ(texture.pendingName, 0u);
    EXPECT_EQ(texture.width, 0u);
    EXPECT_EQ(texture.bytesPerPixel, 0u);
    EXPECT_FLOAT_EQ(texture.scale, 1.0f);
    EXPECT_EQ(texture.target, unsigned(GL_TEXTURE_2D));
    EXPECT_EQ(texture.envMode, GL_MODULATE);
    EXPECT_EQ(texture.filter, GL_LINEAR);
    EXPECT_EQ(texture.wrap, GL_CLAMP);
}

TEST(GLTextureTest, SetImagePadsToPowersOfTwoAndScalesByTheSmallerRatio)
{
    struct Case
    {
        unsigned int width;
        unsigned int height;
        std::size_t bytes;
        unsigned int paddedWidth;
        unsigned int paddedHeight;
        // The reciprocal of the smaller padded-to-image ratio, which is the larger share of a side
        // that the image fills: 64 x 48 in 64 x 64 fills 1 and 0.75, so the scale is 1.
        float scale;
        // Bytes divided by pixels, rounded down; 0 where there are no pixels, even with 7 stray
        // bytes as in the 5 x 0 case.
        unsigned int bytesPerPixel;
    };
    const Case cases[] = {
        {512, 512, 512 * 512 * 4, 512, 512, 1.0f, 4},
        // 512/300 = 1.71 and 256/200 = 1.28: the height ratio is the smaller, 1/1.28 = 0.78125.
        {300, 200, 300 * 200 * 4, 512, 256, 0.78125f, 4},
        {0, 0, 0, 1, 1, 0.0f, 0},  // both ratios infinite: scale 0
        {1, 1, 3, 1, 1, 1.0f, 3},
        {2, 3, 2 * 3 * 3, 2, 4, 1.0f, 3},
        {3, 2, 3 * 2 * 4, 4, 2, 1.0f, 4},
        {0, 5, 0, 1, 8, 0.625f, 0},  // the empty side's ratio is infinite: 8/5 decides
        {5, 0, 7, 8, 1, 0.625f, 0},
        {2, 2, 13, 2, 2, 1.0f, 3},               // 13 bytes for 4 pixels: rounds down
        {64, 48, 64 * 48 * 4, 64, 64, 1.0f, 4},  // ratios 1 and 4/3: the width's 1 decides
        {48, 48, 48 * 48 * 4, 64, 64, 0.75f, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        GLTexture texture;
        // The format is GL_RGBA even for the three-byte cases, which shows that bytesPerPixel
        // comes from the amount of data and not from the format.
        texture.SetImage(c.width, c.height, std::vector<unsigned char>(c.bytes, 9), GL_RGBA);
        EXPECT_EQ(texture.paddedWidth, c.paddedWidth);
        EXPECT_EQ(texture.paddedHeight, c.paddedHeight);
        EXPECT_FLOAT_EQ(texture.scale, c.scale);
        EXPECT_EQ(texture.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(texture.pixels.size(), c.bytes);
        EXPECT_EQ(texture.format, unsigned(GL_RGBA));
        // SetImage uploads nothing, so these cases need no context.
        EXPECT_EQ(texture.name, 0u);
    }
}

TEST(GLTextureTest, SidesZeroToThreePadToOneOneTwoFour)
{
    const unsigned int padded[] = {1, 1, 2, 4};
    for (unsigned int side = 0; side < 4; ++side)
    {
        GLTexture texture;
        // Side 0 passes an empty vector and still pads to 1, the smallest power of two.
        texture.SetImage(side, side, std::vector<unsigned char>(side * side * 4), GL_RGBA);
        EXPECT_EQ(texture.paddedWidth, padded[side]) << side;
        EXPECT_EQ(texture.paddedHeight, padded[side]) << side;
    }
}

TEST(GLTextureTest, SetBorderAlphaChangesTheLastByteOfTheRingOnly)
{
    const std::vector<unsigned char> rgba = PatternImage(3, 3, 4);
    GLTexture texture;
    texture.SetImage(3, 3, rgba, GL_RGBA);
    texture.SetBorderAlpha(0);
    for (std::size_t i = 0; i < rgba.size(); ++i)
    {
        // Pixel 4 of a 3 x 3 image is row 1, column 1, the only one off the ring. Its alpha is
        // byte 19, which has to keep its value of 253 while the other alpha bytes become 0.
        const bool isCentre = i / 4 == 4;
        const bool isLast = i % 4 == 3;
        EXPECT_EQ(texture.pixels[i], isLast && !isCentre ? 0 : rgba[i]) << "byte " << i;
    }

    // On RGB the last byte is blue.
    const std::vector<unsigned char> rgb = PatternImage(4, 3, 3);
    texture.SetImage(4, 3, rgb, GL_RGB);
    texture.SetBorderAlpha(77);
    for (std::size_t i = 0; i < rgb.size(); ++i)
    {
        const std::size_t pixel = i / 3;
        const std::size_t row = pixel / 4;
        const std::size_t column = pixel % 4;
        // In 4 x 3 pixels only row 1, columns 1 and 2 lie inside the ring, so the blue bytes of
        // pixels 5 and 6 are the ones that stay.
        const bool onRing = row == 0 || row == 2 || column == 0 || column == 3;
        EXPECT_EQ(texture.pixels[i], onRing && i % 3 == 2 ? 77 : rgb[i]) << "byte " << i;
    }

    // One row or one column is all ring.
    texture.SetImage(1, 4, std::vector<unsigned char>(16, 200), GL_RGBA);
    texture.SetBorderAlpha(1);
    for (std::size_t i = 0; i < 16; ++i)
    {
        // Each of the four pixels loses its 200 in the alpha byte only.
        EXPECT_EQ(texture.pixels[i], i % 4 == 3 ? 1 : 200) << "byte " << i;
    }

    // No pixels: nothing to change, and no out-of-range write.
    texture.SetImage(0, 3, std::vector<unsigned char>(12, 5), GL_RGBA);
    texture.SetBorderAlpha(0);
    EXPECT_EQ(texture.pixels, std::vector<unsigned char>(12, 5));
}

TEST(MakeCheckerboardTest, SmallBoardHasTheExpectedBytes)
{
    // Starts with five leftover bytes, so the comparison also fails if the board is appended
    // instead of replacing them.
    std::vector<unsigned char> pixels(5, 1);
    MakeCheckerboard(4, 2, pixels, false);
    // Pixel values row by row: 255 255 0 0 / 255 255 0 0 / 0 0 255 255 / 0 0 255 255.
    const unsigned char values[16] = {255, 255, 0,   0,   255, 255, 0,   0,
                                      0,   0,   255, 255, 0,   0,   255, 255};
    std::vector<unsigned char> expected;
    for (unsigned char v : values)
    {
        // The board is grey: one value fills red, green and blue, which makes 16 * 3 = 48 bytes.
        expected.insert(expected.end(), 3, v);
    }
    EXPECT_EQ(pixels, expected);
    EXPECT_EQ(pixels.size(), 48u);
}

TEST(MakeCheckerboardTest, SceneBoardHasEightByEightOpaqueSquares)
{
    std::vector<unsigned char> pixels;
    MakeCheckerboard(512, 64, pixels, true);
    // 512 * 512 * 4 bytes. A wrong size has to end the test here, because the loops below index up
    // to the last of them.
    ASSERT_EQ(pixels.size(), 1048576u);
    int wrongAlpha = 0;
    int wrongColour = 0;
    for (int i = 0; i < 512; ++i)
    {
        for (int j = 0; j < 512; ++j)
        {
            const unsigned char* p = &pixels[(std::size_t(i) * 512 + j) * 4];
            // Squares alternate with the parity of their row plus column: pixel (0, 64) is in
            // square (0, 1), whose sum is odd, so it is black.
            const unsigned char expected = ((i / 64) + (j / 64)) % 2 == 0 ? 255 : 0;
            // The comparison adds 0 or 1, so 262144 pixels end in one expectation instead of one
            // for each.
            wrongColour += p[0] != expected || p[1] != expected || p[2] != expected;
            wrongAlpha += p[3] != 255;
        }
    }
    EXPECT_EQ(wrongColour, 0);
    EXPECT_EQ(wrongAlpha, 0);
}

TEST(MakeCheckerboardTest, PartialSquaresAreCutAndBadSizesGiveNothing)
{
    std::vector<unsigned char> pixels;
    MakeCheckerboard(3, 2, pixels, false);
    // 3 * 3 * 3 bytes, asserted because the checks below index into them.
    ASSERT_EQ(pixels.size(), 27u);
    EXPECT_EQ(pixels[(0 * 3 + 2) * 3], 0);    // second square along row 0
    EXPECT_EQ(pixels[(2 * 3 + 2) * 3], 255);  // diagonal square, cut to one pixel
    // Row 2 is in square row 1 and column 0 in square column 0: an odd sum, so black.
    EXPECT_EQ(pixels[(2 * 3 + 0) * 3], 0);

    for (int size : {0, -3})
    {
        // Refilled on each pass, so an empty result can only come from the call clearing the
        // vector.
        pixels.assign(7, 1);
        MakeCheckerboard(size, 2, pixels, true);
        EXPECT_TRUE(pixels.empty()) << size;
    }

    // A square below 1 counts as 1 rather than dividing by zero.
    MakeCheckerboard(2, 0, pixels, false);
    const std::vector<unsigned char> singlePixels = {255, 255, 255, 0,   0,   0,
                                                     0,   0,   0,   255, 255, 255};
    EXPECT_EQ(pixels, singlePixels);
}

// Keeps the inherited 64 x 64 size, which the quad tests at the end rely on when they match window
// pixels to texels.
class GLTextureGLTest : public GLTest
{
};

TEST_F(GLTextureGLTest, UploadCentresTheImageInThePaddedTexture)
{
    const std::vector<unsigned char> image = PatternImage(300, 200, 4);
    GLTexture texture;
    texture.SetImage(300, 200, image, GL_RGBA);
    // The first GetName after SetImage does the upload. The assertion after it matters because
    // binding name 0 would select GL's default texture, and the checks would then look at that.
    const unsigned int name = texture.GetName();
    ASSERT_NE(name, 0u);
    EXPECT_EQ(texture.name, name);
    // The upload leaves the target unbound and disabled.
    EXPECT_EQ(GLTestContext::GetInteger(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    glBindTexture(GL_TEXTURE_2D, name);
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(value, 512);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &value);
    EXPECT_EQ(value, 256);
    // GL's own default for the minifying filter uses mipmaps. Only level 0 is checked here, and a
    // texture without the other levels would be incomplete under that default and not be applied
    // when drawing.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_CLAMP);
    // (512 - 300) / 2 = 106 and (256 - 200) / 2 = 28.
    ExpectImageInBoundTexture(image, 300, 200, GL_RGBA, 4, 106, 28);
    glBindTexture(GL_TEXTURE_2D, 0);
    // GL keeps an error until it is read, so this one check covers the calls made earlier in the
    // test.
    EXPECT_TRUE(GLTestContext::TakeErrors().empty());
}

TEST_F(GLTextureGLTest, OddOffsetsRoundTowardsTheOrigin)
{
    // 5 x 3 pads to 8 x 4: offsets 3/2 = 1 and 1/2 = 0.
    const std::vector<unsigned char> image = PatternImage(5, 3, 4);
    GLTexture texture;
    // Both values differ from what a new GLTexture holds, GL_LINEAR and GL_CLAMP, so finding them
    // in GL shows that they replaced those. They are set before GetName so that the upload sees
    // them.
    texture.SetParameters(GL_TEXTURE_2D, GL_NEAREST, GL_REPEAT);
    texture.SetImage(5, 3, image, GL_RGBA);
    glBindTexture(GL_TEXTURE_2D, texture.GetName());
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_REPEAT);
    // The spare texels are split unevenly: one column on the left and two on the right, no row
    // before the image and one after it.
    ExpectImageInBoundTexture(image, 5, 3, GL_RGBA, 4, 1, 0);
}

TEST_F(GLTextureGLTest, RgbRowsOffTheUnpackAlignmentArriveUnskewed)
{
    // 3 RGB pixels are 9 bytes a row; GL's default unpack alignment of 4 would read rows 12
    // bytes apart, past the end of the 27 stored bytes.
    ASSERT_EQ(GLTestContext::GetInteger(GL_UNPACK_ALIGNMENT), 4);
    const std::vector<unsigned char> image = PatternImage(3, 3, 3);
    GLTexture texture;
    texture.SetImage(3, 3, image, GL_RGB);
    glBindTexture(GL_TEXTURE_2D, texture.GetName());
    // 3 x 3 pads to 4 x 4 with offset (4 - 3) / 2 = 0, so the spare column and row lie on the far
    // sides.
    ExpectImageInBoundTexture(image, 3, 3, GL_RGB, 3, 0, 0);
    // The upload changes no pixel-store state.
    EXPECT_EQ(GLTestContext::GetInteger(GL_UNPACK_ALIGNMENT), 4);
    EXPECT_EQ(GLTestContext::GetInteger(GL_UNPACK_ROW_LENGTH), 0);
}

TEST_F(GLTextureGLTest, AFormatWiderThanThePixelsReadsNothingBeyondThem)
{
    // Three bytes a pixel declared as RGBA: GL would read a third more than is stored.
    const std::vector<unsigned char> image = PatternImage(4, 4, 3);
    GLTexture texture;
    texture.SetImage(4, 4, image, GL_RGBA);
    // 48 bytes over 16 pixels give 3, whereas GL_RGBA would take 4 bytes a pixel, 64 in total.
    EXPECT_EQ(texture.bytesPerPixel, 3u);
    EXPECT_NE(texture.GetName(), 0u);
    EXPECT_TRUE(GLTestContext::TakeErrors().empty());
}

TEST_F(GLTextureGLTest, GetNameUploadsOnce)
{
    std::vector<unsigned char> image(4 * 4 * 4, 10);
    GLTexture texture;
    texture.SetImage(4, 4, image, GL_RGBA);
    const unsigned int name = texture.GetName();
    ASSERT_NE(name, 0u);

    // Overwrite one texel behind the texture's back: a second upload would restore it.
    glBindTexture(GL_TEXTURE_2D, name);
    const unsigned char marker[4] = {1, 2, 3, 4};
    // Replaces texel (0, 0). A 4 x 4 image needs no padding, so this is also the first pixel of
    // the image.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, marker);
    glBindTexture(GL_TEXTURE_2D, 0);

    EXPECT_EQ(texture.GetName(), name);
    glBindTexture(GL_TEXTURE_2D, name);
    const std::vector<unsigned char> texels = ReadBoundTexture(GL_RGBA, 4);
    EXPECT_EQ(texels[0], 1);
    EXPECT_EQ(texels[3], 4);
    // Byte 4 starts the neighbouring texel, which still holds the uploaded 10, so the read-back
    // shows both the marker and the original image.
    EXPECT_EQ(texels[4], 10);
    // The second call issued no GL call at all: nothing is bound or enabled by it.
    glBindTexture(GL_TEXTURE_2D, 0);
    // An upload would leave the target disabled, so finding it still enabled after the next
    // GetName shows that none ran.
    glEnable(GL_TEXTURE_2D);
    EXPECT_EQ(texture.GetName(), name);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    glDisable(GL_TEXTURE_2D);
}

TEST_F(GLTextureGLTest, SetImageWithAContextDeletesTheOldNameAtOnce)
{
    GLTexture texture;
    texture.SetImage(2, 2, std::vector<unsigned char>(16, 1), GL_RGBA);
    const unsigned int oldName = texture.GetName();
    // glIsTexture is true only for a name that has been bound at least once, so this confirms a
    // real object and not just a reserved name. Without it, the final check could pass for no
    // reason.
    ASSERT_TRUE(glIsTexture(oldName));
    // The uploaded texels no longer match the new image, so the old name is dropped, and the next
    // GetName has to create another.
    texture.SetImage(2, 2, std::vector<unsigned char>(16, 2), GL_RGBA);
    EXPECT_EQ(texture.name, 0u);
    EXPECT_EQ(texture.pendingName, 0u);
    EXPECT_FALSE(glIsTexture(oldName));
}

TEST_F(GLTextureGLTest, DeletionWithoutAContextWaitsForTheNextUpload)
{
    struct Case
    {
        const char* name;
        bool release;  // Release, else SetImage, while no context is current
    };
    // Both cases share one path: upload, drop the name with no context current, then upload again.
    // They differ only in which call drops it.
    for (const Case c : {Case{"SetImage", false}, Case{"Release", true}})
    {
        SCOPED_TRACE(c.name);
        GLTexture texture;
        const std::vector<unsigned char> first(4 * 4, 40);
        const std::vector<unsigned char> second = PatternImage(2, 2, 4);
        texture.SetImage(2, 2, first, GL_RGBA);
        const unsigned int oldName = texture.GetName();
        ASSERT_NE(oldName, 0u);

        // No GL call may be issued from here until MakeCurrent, so the checks in between read only
        // the object's fields.
        context->ReleaseCurrent();
        if (c.release)
        {
            texture.Release();
            EXPECT_TRUE(texture.pixels.empty());
            EXPECT_EQ(texture.width, 2u);  // the sizes stay
        }
        else
        {
            texture.SetImage(2, 2, second, GL_RGBA);
        }
        EXPECT_EQ(texture.name, 0u);
        // Deleting needs a current context, so the name is parked here; forgetting it would leak
        // the GL object.
        EXPECT_EQ(texture.pendingName, oldName);
        ASSERT_TRUE(context->MakeCurrent());

        // Still alive: nothing was deleted without the context.
        EXPECT_TRUE(glIsTexture(oldName));
        // Release has emptied the pixels, so the image is set again. In the other case this
        // repeats the same image, and both cases then upload equal data.
        texture.SetImage(2, 2, second, GL_RGBA);
        EXPECT_EQ(texture.pendingName, oldName);  // no name to drop: the pending one waits
        // With the context back, this call deletes the parked name as well as uploading.
        const unsigned int newName = texture.GetName();
        ASSERT_NE(newName, 0u);
        EXPECT_EQ(texture.pendingName, 0u);
        // GL may hand out the freed name again, but only once it is deleted.
        if (newName != oldName)
        {
            EXPECT_FALSE(glIsTexture(oldName));
        }
        glBindTexture(GL_TEXTURE_2D, newName);
        ExpectImageInBoundTexture(second, 2, 2, GL_RGBA, 4, 0, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

TEST_F(GLTextureGLTest, ReleaseWithAContextDeletesTheNameAndFreesThePixels)
{
    GLTexture texture;
    texture.SetImage(2, 2, std::vector<unsigned char>(16, 1), GL_RGBA);
    const unsigned int name = texture.GetName();
    texture.Release();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(texture.name, 0u);
    EXPECT_EQ(texture.pendingName, 0u);
    EXPECT_TRUE(texture.pixels.empty());
    // Clearing a vector keeps its allocation, so a capacity of 0 shows that the memory itself was
    // given back.
    EXPECT_EQ(texture.pixels.capacity(), 0u);
    // The format outlives the pixels, as the sizes do, so a later GetName still has what it needs
    // to create a texture.
    EXPECT_EQ(texture.format, unsigned(GL_RGBA));
    // Uploading again after Release sends zeros rather than reading freed pixels.
    EXPECT_NE(texture.GetName(), 0u);
    EXPECT_TRUE(GLTestContext::TakeErrors().empty());
}

TEST_F(GLTextureGLTest, DestructorDeletesTheName)
{
    unsigned int name = 0;
    {
        // The inner scope ends the texture while the fixture's context is still current, so its
        // destructor can delete the name at once.
        GLTexture texture;
        texture.SetImage(2, 2, std::vector<unsigned char>(16, 1), GL_RGBA);
        name = texture.GetName();
        ASSERT_TRUE(glIsTexture(name));
    }
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(GLTextureGLTest, EmptyImagesUploadWithoutPixels)
{
    // These pad to 1 x 1, 1 x 8 and 8 x 1, so GL still gets a texture with sides of at least 1.
    const unsigned int sizes[][2] = {{0, 0}, {0, 5}, {7, 0}};
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(::testing::Message() << size[0] << " x " << size[1]);
        GLTexture texture;
        texture.SetImage(size[0], size[1], {}, GL_RGBA);
        const unsigned int name = texture.GetName();
        ASSERT_NE(name, 0u);
        glBindTexture(GL_TEXTURE_2D, name);
        GLint value = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
        EXPECT_EQ(value, int(texture.paddedWidth));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &value);
        EXPECT_EQ(value, int(texture.paddedHeight));
        glBindTexture(GL_TEXTURE_2D, 0);
        // For 0 x 0 the scale is 0, and the centring matrix then maps each coordinate to 0.5. The
        // calls still have to raise no GL error.
        texture.Enable();
        texture.Disable();
        EXPECT_TRUE(GLTestContext::TakeErrors().empty());
    }
}

TEST_F(GLTextureGLTest, EnableKeepsTheMatrixModeAndPushesTheCentringMatrix)
{
    GLTexture texture;
    // Not the default GL_MODULATE, so the query below can tell that Enable passed this field on.
    texture.envMode = GL_REPLACE;
    // 300 x 200 pads to 512 x 256: scale 0.78125.
    texture.SetImage(300, 200, PatternImage(300, 200, 4), GL_RGBA);
    // Enable has to switch to the texture matrix to load its own. Starting from another mode shows
    // that it switches back.
    glMatrixMode(GL_PROJECTION);
    texture.Enable();
    EXPECT_EQ(GLTestContext::GetInteger(GL_MATRIX_MODE), GL_PROJECTION);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    // GetName has not been called here, so Enable itself must have uploaded the image and stored
    // the name.
    EXPECT_EQ(GLTestContext::GetInteger(GL_TEXTURE_BINDING_2D), int(texture.name));
    GLint envMode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    EXPECT_EQ(envMode, GL_REPLACE);
    // The stack starts at depth 1 and Enable pushes one matrix, which Disable pops again; the two
    // therefore have to be called in pairs.
    EXPECT_EQ(GLTestContext::GetInteger(GL_TEXTURE_STACK_DEPTH), 2);

    // (u, v) -> 0.5 + scale (u - 0.5): column-major, translation in entries 12 and 13, and the
    // z scale is 0.
    const std::vector<GLfloat> m = GLTestContext::GetFloats(GL_TEXTURE_MATRIX, 16);
    // The translation is 0.5 - 0.5 * 0.78125 = 0.109375, so v runs from 0.109375 to 0.890625. Over
    // 256 rows that is 28 to 228, exactly the 200 rows of the image.
    const float s = 0.78125f;
    const float expected[16] = {
        s, 0, 0, 0, 0, s, 0, 0, 0, 0, 0, 0, 0.5f - 0.5f * s, 0.5f - 0.5f * s, 0, 1};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(m[i], expected[i]) << "entry " << i;
    }
    // The centre of the texture maps to itself, whatever the scale.
    EXPECT_FLOAT_EQ(m[0] * 0.5f + m[12], 0.5f);
    EXPECT_FLOAT_EQ(m[5] * 0.5f + m[13], 0.5f);

    texture.Disable();
    EXPECT_EQ(GLTestContext::GetInteger(GL_MATRIX_MODE), GL_PROJECTION);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(GLTestContext::GetInteger(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(GLTestContext::GetInteger(GL_TEXTURE_STACK_DEPTH), 1);
    EXPECT_TRUE(GLTestContext::TakeErrors().empty());
}

/// Draws the unit square of texture coordinates over the whole 64 x 64 context, with (0, 0) at
/// the top left so that image row 0 lands on window row 0.
void DrawTexturedViewport(GLTexture& texture)
{
    // Red is in neither board, so a pixel the quad misses differs from a white or a black square
    // in some channel.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    // With identity projection and modelview matrices, the corners at -1 and 1 fall on the edges
    // of the viewport.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL_MODULATE multiplies texels by the current colour, and white leaves them unchanged.
    glColor3f(1, 1, 1);
    // Has to come before glBegin, since binding textures and changing matrices are errors between
    // glBegin and glEnd.
    texture.Enable();
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glEnd();
    texture.Disable();
}

TEST_F(GLTextureGLTest, TexturedQuadShowsTheCheckerboard)
{
    std::vector<unsigned char> board;
    MakeCheckerboard(64, 8, board, true);
    GLTexture texture;
    // Nearest filtering returns single texels, so no blended greys appear where black and white
    // squares meet.
    texture.SetParameters(GL_TEXTURE_2D, GL_NEAREST, GL_CLAMP);
    // 64 x 64 needs no padding and gives scale 1, so each window pixel shows exactly one texel.
    texture.SetImage(64, 64, board, GL_RGBA);
    DrawTexturedViewport(texture);

    EXPECT_EQ(context->PixelAt(0, 0), (GLPixel{255, 255, 255, 255}));
    // ReadPixels returns rows from the top, as the board is stored, so one index serves both.
    const std::vector<unsigned char> image = context->ReadPixels();
    int mismatches = 0;
    for (std::size_t i = 0; i < image.size(); i += 4)
    {
        mismatches +=
            image[i] != board[i] || image[i + 1] != board[i + 1] || image[i + 2] != board[i + 2];
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(GLTextureGLTest, TexturedQuadShowsAPaddedImageWhole)
{
    // A 48 x 48 board sits at (8, 8) of a 64 x 64 texture; the centring matrix (scale 0.75)
    // stretches it back over the whole quad, so no padding texel is sampled.
    std::vector<unsigned char> board;
    MakeCheckerboard(48, 6, board, true);
    GLTexture texture;
    texture.SetParameters(GL_TEXTURE_2D, GL_NEAREST, GL_CLAMP);
    texture.SetImage(48, 48, board, GL_RGBA);
    // 48 / 64. The formula for the expected pixels below holds only for this scale.
    ASSERT_FLOAT_EQ(texture.scale, 0.75f);
    DrawTexturedViewport(texture);

    const std::vector<unsigned char> image = context->ReadPixels();
    int mismatches = 0;
    for (int y = 0; y < 64; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            // Window pixel centre (x + 0.5) / 64 samples texel 8 + 0.75 (x + 0.5) of the
            // texture, i.e. column floor(0.75 x + 0.375) of the image.
            const int column = int(0.75 * x + 0.375);
            // y = 63 gives 47.625 and so row 47, the last one. The fraction is one of 0.125,
            // 0.375, 0.625 and 0.875, so no sample falls on a texel edge, where rounding could
            // pick either neighbour.
            const int row = int(0.75 * y + 0.375);
            const unsigned char expected = board[(std::size_t(row) * 48 + column) * 4];
            // One channel is enough, because the board's red, green and blue are equal.
            mismatches += image[(std::size_t(y) * 64 + x) * 4] != expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(context->PixelAt(0, 0), (GLPixel{255, 255, 255, 255}));
}

}  // namespace
