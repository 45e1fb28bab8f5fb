C     A small program split into one file per unit.
C     These leading comments stand before the first header and are dropped.

      PROGRAM DEMO
      REAL X(10), TOTAL
      CALL FILL(X, 10)
      TOTAL = SUM2(X, 10)
      PRINT *, 'TOTAL = ', TOTAL
      END

C     ------------------------------------------------------------------
      SUBROUTINE FILL(A, N)
      INTEGER N, I
      REAL A(N)
      DO 10 I = 1, N
         A(I) = REAL(I)
   10 CONTINUE
      END SUBROUTINE FILL

      REAL FUNCTION SUM2(A, N)
      INTEGER N, I
      REAL A(N)
      SUM2 = 0.0
      DO 20 I = 1, N
         SUM2 = SUM2 + A(I)
   20 CONTINUE
      END

      double precision function dnorm (x, y)
      double precision x, y
      dnorm = sqrt(x*x + y*y)
      end function dnorm

      Subroutine   Report ( msg )
      character*(*) msg
      print *, 'a subroutine writes: ', msg
      end

      BLOCK DATA
      COMMON /LIMITS/ LOW, HIGH
      DATA LOW, HIGH / 0, 100 /
      END

      block data init
      common /flags/ verbose
      logical verbose
      data verbose /.false./
      end block data init

*     An integer function with its type on the header line.
      INTEGER FUNCTION ICOUNT(S)
      CHARACTER*(*) S
      ICOUNT = LEN(S)
      END

      subroutine swap(a, b)
      real a, b, t
      t = a
      a = b
      b = t
      end

      LOGICAL FUNCTION ISODD(K)
      ISODD = MOD(K, 2) .EQ. 1
      END

      subroutine noargs
      print *, 'no subroutine header inside a string'
      end

      COMPLEX FUNCTION CTWICE(Z)
      COMPLEX Z
      CTWICE = Z + Z
      END
