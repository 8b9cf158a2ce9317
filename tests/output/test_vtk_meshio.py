"""A VTK result file opened by a real VTK reader (meshio's legacy reader).

Usage: test_vtk_meshio.py <tubestretch executable> <build directory>

The file comes from the gtest VtkFile.SmallTubeLineByLine, which writes
Var_1_Quenvart_7.vtu into the directory named by TUBE_VTK_FIXTURE: a tube of
24 nodes and 8 hexahedra with T = 20 + 10 i and V = (0.5 i, -12.5, 0.25 i) at
node i, except node 3 (T = 12345678.9) and node 5 (T = -0.0001), and a Tau95
of 1e12 at node 4, which a fixed-point field could not hold.
"""

import os
import subprocess
import sys
import tempfile
import unittest

import meshio
import numpy as np

BUILD_DIR = None


class VtkFileReadsInMeshio(unittest.TestCase):
    def test_small_tube(self):
        gtest = os.path.join(BUILD_DIR, "output_test_vtk")
        self.assertTrue(os.path.exists(gtest), gtest + " is not built")
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(os.environ, TUBE_VTK_FIXTURE=tmp)
            run = subprocess.run(
                [gtest, "--gtest_filter=VtkFile.SmallTubeLineByLine"],
                env=env, capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            path = os.path.join(tmp, "Var_1_Quenvart_7.vtu")
            # Legacy ASCII content despite the .vtu ending.
            mesh = meshio.read(path, file_format="vtk")

        self.assertEqual(len(mesh.points), 24)
        self.assertEqual([c.type for c in mesh.cells], ["hexahedron"])
        hexes = mesh.cells[0].data
        self.assertEqual(hexes.shape, (8, 8))
        self.assertEqual(list(hexes[0]), [6, 9, 10, 7, 0, 3, 4, 1])
        np.testing.assert_allclose(mesh.points[1], [1.5, -0.25, 100.0])
        np.testing.assert_array_equal(mesh.points[5], [123456.0, 20.0, 0.0])

        data = mesh.point_data
        self.assertEqual(len(data), 18)
        i = np.arange(1, 25, dtype=float)
        temperature = 20.0 + 10.0 * i
        temperature[2] = 12345678.9
        temperature[4] = 0.0
        np.testing.assert_array_equal(np.ravel(data["Temperature_C"]), temperature)
        velocity = np.column_stack([0.5 * i, np.full(24, -12.5), 0.25 * i])
        np.testing.assert_array_equal(data["velocity_mm/s"], velocity)
        self.assertEqual(np.ravel(data["Tau95"])[3], 1e12)
        # The blocks after Tau95 survive whole.
        np.testing.assert_allclose(np.ravel(data["Xst"]), 0.001 * i)
        self.assertEqual(np.ravel(data["BC_status"])[7], 3.0)
        self.assertTrue(np.all(np.asarray(data["LinearStress"]) == 0.0))


if __name__ == "__main__":
    BUILD_DIR = sys.argv[2]
    unittest.main(argv=sys.argv[:1])
