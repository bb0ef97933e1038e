/*
 * Checks forwardDct and inverseDct against the orthonormal 8x8 DCT summed directly from its cosine
 * basis in double precision. Fifty blocks of random samples go forward, and every coefficient must
 * match the direct sum within 1e-3; the coefficients then go back and must reproduce the samples.
 */
#include "jpeg/dct.h"

#include <QTest>
#include <cmath>
#include <random>

// The converter's transform against the definition of the orthonormal 8x8 DCT.

using namespace jpeg;
class TstDct : public QObject {
    Q_OBJECT

    static double basis(int x, int u)
    {
        // The scale sqrt(1/8) for u = 0 and 1/2 otherwise gives each basis vector unit length, so
        // the inverse is the transpose of the forward transform; for u = 0 every x gives about
        // 0.354.
        return (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
    }

private slots:
    void followsTheDefinition()
    {
        // A fixed seed makes any failing block reproducible.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> sample(-128, 127);
        for (int round = 0; round < 50; ++round) {
            float samples[64], coefficients[64];
            for (float& s : samples)
                s = sample(random);
            forwardDct(samples, coefficients);
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    double expected = 0;
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x)
                            expected += samples[y * 8 + x] * basis(x, u) * basis(y, v);
                    // Coefficients are indexed v * 8 + u, with v the vertical frequency, mirroring
                    // samples[y * 8 + x].
                    QVERIFY2(std::abs(coefficients[v * 8 + u] - expected) < 1e-3,
                        qPrintable(QStringLiteral("forward (%1, %2)").arg(v).arg(u)));
                }
            float back[64];
            // The round trip needs no formula of its own: with an orthonormal basis, the inverse
            // of exact coefficients is the samples themselves.
            inverseDct(coefficients, back);
            for (int i = 0; i < 64; ++i)
                QVERIFY2(std::abs(back[i] - samples[i]) < 1e-3,
                    qPrintable(QStringLiteral("inverse %1").arg(i)));
        }
    }
};

// No application object is created, since the transform needs none.
QTEST_APPLESS_MAIN(TstDct)
#include "tst_dct.moc"
