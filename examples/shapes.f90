! shapes: a module and the program that uses it, in one free-form source
module shapes
  implicit none
contains
  real function area(r)
    real, intent(in) :: r
    area = 3.14159*r*r
  end function area
end module shapes

! the driver
program main
  use shapes
  print *, area(2.0)
end program main
